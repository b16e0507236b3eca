/*
 * Builds and reads the hand-over frame described in the header. fit_handover trims a Handover to
 * the bounds, in this order: the launch-context values, then the directory, then the arguments.
 * encode_handover then checks every bound before it writes a byte. Both measure the directory
 * field through directory_field, so the size fit_handover allows is the size encode_handover
 * writes. decode_handover checks the fixed header with decode_handover_header and demands the
 * exact body length. It then walks the body with BodyReader and splits the directory field into
 * the directory and the context items with split_directory_field.
 */
#include "handover_message.h"

#include <cstring>
#include <utility>

namespace tovrelunka {
namespace {

// Four bytes with no terminating NUL: they are appended and compared by sizeof, never treated as a
// C string.
constexpr char MAGIC[4] = {'T', 'R', 'H', 'O'};

// Writes the low byte first (little-endian), so 7 becomes the bytes 07 00 00 00.
void put_u32(std::string& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
}

std::uint32_t get_u32(std::string_view in, std::size_t at) {
  std::uint32_t v = 0;
  // Each byte is cast to unsigned char before widening, so a byte of 0x80 or more is not
  // sign-extended into the higher bytes. The caller must make sure four bytes exist at `at`.
  for (int i = 0; i < 4; ++i) v |= std::uint32_t(static_cast<unsigned char>(in[at + i])) << (8 * i);
  return v;
}

// Reads the body front to back; every read is checked against what remains.
class BodyReader {
 public:
  explicit BodyReader(std::string_view body) : body_(body) {}

  Result<std::uint32_t> u32() {
    // pos_ never passes body_.size(), so the subtraction cannot wrap. Comparing what remains,
    // rather than pos_ + 4, also avoids overflow.
    if (body_.size() - pos_ < 4) return fail("hand-over message is truncated");
    std::uint32_t v = get_u32(body_, pos_);
    pos_ += 4;
    return v;
  }

  Result<std::string> string() {
    auto length = u32();
    if (!length) return std::unexpected(length.error());
    // The bound is checked before the remaining length, so a length such as 0xffffffff is refused
    // as too long whatever the body holds.
    if (*length > MAX_HANDOVER_STRING_BYTES) return fail("hand-over string is too long");
    if (body_.size() - pos_ < *length) return fail("hand-over message is truncated");
    std::string s(body_.substr(pos_, *length));
    pos_ += *length;
    return s;
  }

  // decode_handover uses this after the last argument to refuse bytes that the body length counted
  // but no field used.
  bool at_end() const { return pos_ == body_.size(); }

 private:
  std::string_view body_;
  std::size_t pos_ = 0;
};

constexpr std::string_view ACTIVATION_TOKEN_KEY = "activation-token";
constexpr std::string_view STARTUP_ID_KEY = "startup-id";

bool has_nul(std::string_view s) { return s.find('\0') != std::string_view::npos; }

// The directory field: the directory, then one NUL-led "key=value" item per
// launch-context value that is set.
std::string directory_field(const Handover& handover) {
  // The directory comes first and the items follow in a fixed order, token then startup id. Equal
  // hand-overs therefore always encode to the same bytes.
  std::string field = handover.working_directory;
  const std::pair<std::string_view, const std::string*> items[] = {
      {ACTIVATION_TOKEN_KEY, &handover.activation_token},
      {STARTUP_ID_KEY, &handover.startup_id},
  };
  for (const auto& [key, value] : items) {
    // An empty value writes nothing, so a hand-over without context gives a field that is just the
    // directory, the same bytes an earlier release wrote.
    if (value->empty()) continue;
    field.push_back('\0');
    field.append(key);
    field.push_back('=');
    field += *value;
  }
  return field;
}

// Splits a decoded directory field into the directory and the context items
// this copy takes; see the header for what is ignored.
void split_directory_field(std::string_view field, Handover& handover) {
  // With no NUL, find returns npos and substr takes the whole field as the directory, with no
  // items.
  std::size_t end = field.find('\0');
  handover.working_directory = std::string(field.substr(0, end));
  bool token_seen = false, startup_id_seen = false;
  // Each pass takes the item between this NUL and the next. For example "/d\0a=1\0b=2" gives the
  // directory "/d" and the items "a=1" and "b=2".
  while (end != std::string_view::npos) {
    const std::size_t start = end + 1;
    end = field.find('\0', start);
    // For the last item end is npos, and passing npos as the length takes the rest of the field.
    const std::string_view item = field.substr(start, end == std::string_view::npos ? end : end - start);
    const std::size_t eq = item.find('=');
    // Items without "=" are skipped. This includes the empty items between two adjacent NULs and
    // after a trailing NUL.
    if (eq == std::string_view::npos) continue;
    const std::string_view key = item.substr(0, eq);
    // Only the first "=" splits, so a value may itself hold "=": "startup-id=id=with=equals" gives
    // "id=with=equals".
    const std::string_view value = item.substr(eq + 1);
    // An over-long value is skipped before its key is marked as seen, so a later item of the same
    // key that is within bounds is still taken.
    if (value.size() > MAX_HANDOVER_CONTEXT_BYTES) continue;
    // Keys match exactly and case-sensitively. Only the first accepted item of each key counts.
    if (key == ACTIVATION_TOKEN_KEY && !token_seen) {
      token_seen = true;
      handover.activation_token = std::string(value);
    } else if (key == STARTUP_ID_KEY && !startup_id_seen) {
      startup_id_seen = true;
      handover.startup_id = std::string(value);
    }
  }
}

}  // namespace

// The context is cleaned first, because the directory is measured against the space that the
// remaining context leaves in the directory field.
std::vector<std::string> fit_handover(Handover& handover) {
  std::vector<std::string> notes;
  const std::pair<const char*, std::string*> context[] = {
      {"the activation token", &handover.activation_token},
      {"the startup id", &handover.startup_id},
  };
  for (const auto& [what, value] : context) {
    // A NUL inside a value would end the item early on decoding, so such a value is dropped, as is
    // an oversized one.
    if (value->size() > MAX_HANDOVER_CONTEXT_BYTES || has_nul(*value)) {
      notes.push_back(std::string(what) + " (" + std::to_string(value->size()) +
                      " bytes) cannot be handed over and is left out");
      value->clear();
    }
  }
  // Measures only the context part of the field, with an empty directory. For example, token
  // "token" alone gives 1 + 16 + 1 + 5 = 23 bytes.
  const std::size_t context_bytes = directory_field(Handover{{}, {}, handover.activation_token,
                                                             handover.startup_id}).size();
  // The directory and the context share one string bound. A 65526-byte directory plus those 23
  // bytes makes 65549, which is over 65536, so the directory is cleared.
  if (handover.working_directory.size() + context_bytes > MAX_HANDOVER_STRING_BYTES ||
      has_nul(handover.working_directory)) {
    notes.push_back("the working directory (" + std::to_string(handover.working_directory.size()) +
                    (has_nul(handover.working_directory) ? " bytes) holds a NUL byte"
                                                         : " bytes) is too long to hand over") +
                    " and is left out");
    handover.working_directory.clear();
  }
  // The size before any argument: the 12-byte header, the directory length, the field, and the
  // 4-byte argument count.
  std::size_t total = HANDOVER_HEADER_BYTES + 4 + directory_field(handover).size() + 4;
  std::vector<std::string> kept;
  for (std::size_t i = 0; i < handover.args.size(); ++i) {
    std::string& arg = handover.args[i];
    const std::string what =
        "argument " + std::to_string(i) + " (" + std::to_string(arg.size()) + " bytes)";
    // The loop goes on after an argument is left out, so a later argument that fits is still kept
    // and the order is kept.
    if (arg.size() > MAX_HANDOVER_STRING_BYTES) {
      notes.push_back(what + " is too long to hand over and is left out");
    } else if (total + 4 + arg.size() > MAX_HANDOVER_BYTES || kept.size() == MAX_HANDOVER_ARGS) {
      notes.push_back(what + " does not fit into the hand-over and is left out");
    } else {
      total += 4 + arg.size();
      // Each kept argument is moved out of handover.args, which is why the whole vector is
      // replaced afterwards.
      kept.push_back(std::move(arg));
    }
  }
  handover.args = std::move(kept);
  return notes;
}

Result<std::string> encode_handover(const Handover& handover) {
  if (handover.args.size() > MAX_HANDOVER_ARGS) return fail("too many arguments to hand over");
  if (has_nul(handover.working_directory)) return fail("the working directory holds a NUL byte");
  for (const std::string* value : {&handover.activation_token, &handover.startup_id}) {
    if (value->size() > MAX_HANDOVER_CONTEXT_BYTES || has_nul(*value))
      return fail("a launch-context value cannot be handed over");
  }
  const std::string directory = directory_field(handover);
  // The total includes the header, so it is the exact size of the output and can be reserved at
  // once.
  std::size_t total = HANDOVER_HEADER_BYTES + 4 + directory.size() + 4;
  if (directory.size() > MAX_HANDOVER_STRING_BYTES)
    return fail("working directory is too long to hand over");
  for (const auto& arg : handover.args) {
    if (arg.size() > MAX_HANDOVER_STRING_BYTES) return fail("an argument is too long to hand over");
    total += 4 + arg.size();
  }
  // Every bound is checked before anything is written, so an error never leaves a partial message
  // behind.
  if (total > MAX_HANDOVER_BYTES) return fail("arguments are too large to hand over");

  std::string out;
  out.reserve(total);
  out.append(MAGIC, sizeof MAGIC);
  // The version byte, then three zero flag bytes that decode_handover_header requires.
  out.push_back(static_cast<char>(HANDOVER_FORMAT_VERSION));
  out.append(3, '\0');
  // The body length excludes the header. It fits in 32 bits because total is at most
  // MAX_HANDOVER_BYTES.
  put_u32(out, static_cast<std::uint32_t>(total - HANDOVER_HEADER_BYTES));
  put_u32(out, static_cast<std::uint32_t>(directory.size()));
  out += directory;
  put_u32(out, static_cast<std::uint32_t>(handover.args.size()));
  for (const auto& arg : handover.args) {
    put_u32(out, static_cast<std::uint32_t>(arg.size()));
    out += arg;
  }
  return out;
}

// Lets a reader check the first 12 bytes and learn how much more to read before it buffers any of
// the body.
Result<std::size_t> decode_handover_header(std::string_view header) {
  if (header.size() != HANDOVER_HEADER_BYTES) return fail("hand-over header is truncated");
  if (std::memcmp(header.data(), MAGIC, sizeof MAGIC) != 0) return fail("not a hand-over message");
  if (static_cast<std::uint8_t>(header[4]) != HANDOVER_FORMAT_VERSION)
    return fail("unsupported hand-over version");
  if (header[5] != 0 || header[6] != 0 || header[7] != 0)
    return fail("hand-over header has unknown flags");
  std::uint32_t body = get_u32(header, 8);
  // The smallest body is an empty directory and no arguments.
  if (body < 8) return fail("hand-over body is too short");
  // The body length is bounded here, so the header plus the body never exceeds MAX_HANDOVER_BYTES.
  if (body > MAX_HANDOVER_BYTES - HANDOVER_HEADER_BYTES)
    return fail("hand-over message is too large");
  return body;
}

Result<Handover> decode_handover(std::string_view message) {
  if (message.size() < HANDOVER_HEADER_BYTES) return fail("hand-over header is truncated");
  auto body_length = decode_handover_header(message.substr(0, HANDOVER_HEADER_BYTES));
  if (!body_length) return std::unexpected(body_length.error());
  std::string_view body = message.substr(HANDOVER_HEADER_BYTES);
  // The body must be exactly the announced length. Shorter is truncation and longer is trailing
  // bytes, so every proper prefix of a valid message is refused.
  if (body.size() < *body_length) return fail("hand-over message is truncated");
  if (body.size() > *body_length) return fail("hand-over message has trailing bytes");

  BodyReader reader(body);
  Handover handover;
  auto directory = reader.string();
  if (!directory) return std::unexpected(directory.error());
  // Splitting never fails. Context items it cannot use are dropped, not reported as errors.
  split_directory_field(*directory, handover);
  auto count = reader.u32();
  if (!count) return std::unexpected(count.error());
  if (*count > MAX_HANDOVER_ARGS) return fail("too many hand-over arguments");
  // Each argument needs at least its 4-byte length, so a count that the body
  // cannot hold is refused before anything is reserved.
  if (*count > body.size() / 4) return fail("hand-over message is truncated");
  handover.args.reserve(*count);
  for (std::uint32_t i = 0; i < *count; ++i) {
    auto arg = reader.string();
    if (!arg) return std::unexpected(arg.error());
    handover.args.push_back(std::move(*arg));
  }
  // Catches bytes inside the announced body that follow the last argument.
  if (!reader.at_end()) return fail("hand-over message has trailing bytes");
  return handover;
}

}  // namespace tovrelunka
