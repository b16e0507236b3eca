#include "signin_diagnostics.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "environment.h"
#include "idna_tables.h"

namespace tovrelunka {
namespace {

// Combining marks, and characters with no visible form of their own, are
// written as \u{hex} so that a log line shows exactly what the bytes were.
// The general categories come from the URL code's Unicode tables (one
// pinned Unicode version, the same on every machine).
bool needs_unicode_escape(char32_t c) {
  if (c == U' ') return false;  // other spaces look like a plain space in a log
  return (idna_tables::properties(c) & (idna_tables::kMarkBit | idna_tables::kUnseenBit)) != 0;
}

void append_decimal(std::string& out, std::uint64_t value) { out += std::to_string(value); }

}  // namespace

std::string utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  decode_utf8(bytes, [&](char32_t c) { append_utf8(out, c); });
  return out;
}

std::string quote_escaped(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out += '"';
  decode_utf8(text, [&](char32_t c) {
    switch (c) {
      case U'\\':
        out += "\\\\";
        return;
      case U'"':
        out += "\\\"";
        return;
      case U'\t':
        out += "\\t";
        return;
      case U'\r':
        out += "\\r";
        return;
      case U'\n':
        out += "\\n";
        return;
      case U'\0':
        out += "\\0";
        return;
      default:
        break;
    }
    if (needs_unicode_escape(c)) {
      char hex[16];
      std::snprintf(hex, sizeof hex, "\\u{%x}", static_cast<unsigned>(c));
      out += hex;
    } else {
      append_utf8(out, c);
    }
  });
  out += '"';
  return out;
}

std::string diagnostics_dir() {
  auto home = environment_variable("HOME");
  if (home && is_valid_utf8(*home)) return *home;
  return "/tmp";
}

std::string marker_path(std::string_view dir) { return std::string(dir) + MARKER_FILE; }
std::string log_path(std::string_view dir) { return std::string(dir) + LOG_FILE; }

void write_run_marker(std::string_view dir, std::string_view address) {
  auto file = open_for_replace(marker_path(dir));
  if (!file) return;
  std::string line = MARKER_WORD;
  line += " open_oauth_signin ran for url=";
  line += address;
  line += '\n';
  (void)write_all(*file, line);
  // The handle closes here, whatever the write did.
}

std::uint64_t unix_seconds(std::chrono::system_clock::time_point when) {
  // duration_cast truncates toward zero: a fraction of a second is dropped.
  auto seconds = std::chrono::duration_cast<std::chrono::seconds>(when.time_since_epoch());
  return seconds.count() < 0 ? 0 : static_cast<std::uint64_t>(seconds.count());
}

std::uint64_t unix_seconds_now() { return unix_seconds(std::chrono::system_clock::now()); }

SigninLog::SigninLog(std::string_view dir) {
  open(dir);
  timestamp_ = unix_seconds_now();
}

SigninLog::SigninLog(std::string_view dir, std::uint64_t timestamp) : timestamp_(timestamp) {
  open(dir);
}

SigninLog::~SigninLog() { close(); }

void SigninLog::open(std::string_view dir) {
  if (auto file = open_for_append(log_path(dir))) file_ = std::move(*file);
}

void SigninLog::close() { file_.reset(); }

void SigninLog::append_line(const std::string& line) {
  if (!file_.valid()) return;
  // One write per line: a line of another call can come before or after
  // it, never inside it. A short write leaves the line cut short.
  (void)write_once(file_, line);
}

void SigninLog::write_invoked(std::string_view address) {
  if (!is_open()) return;
  std::string line = "[";
  append_decimal(line, timestamp_);
  line += "] open_oauth_signin invoked, url=";
  line += address;
  line += '\n';
  append_line(line);
}

void SigninLog::write_spawn_error(std::string_view program, std::string_view error) {
  if (!is_open()) return;
  std::string line = "[";
  append_decimal(line, timestamp_);
  line += "] '";
  line += program;
  line += "' spawn-err: ";
  line += error;
  line += '\n';
  append_line(line);
}

void SigninLog::write_exit(std::string_view program, std::string_view status, std::string_view out,
                           std::string_view err) {
  if (!is_open()) return;
  std::string line = "[";
  append_decimal(line, timestamp_);
  line += "] '";
  line += program;
  line += "' exit=";
  line += status;
  line += " stdout=";
  line += quote_escaped(out);
  line += " stderr=";
  line += quote_escaped(err);
  line += '\n';
  append_line(line);
}

}  // namespace tovrelunka
