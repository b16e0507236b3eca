// Events for the GUI tests: in a test build (CMake option
// TOVRELUNKA_TEST_EVENTS=ON), the program writes one line per event a test
// waits on (a page loaded, a permission decided, a click seen ...) to a
// descriptor the test harness hands it with --test-events-fd=N.
//
// A line is the event's name, then its fields as key=value, separated by
// single spaces and ended by a line feed:
//   load window=main status=ok url=http://127.0.0.1:8765/
// Keys are fixed words of this program; values are percent-encoded (every
// byte outside printable ASCII, and space, "%" and "=", as %XX), so a line
// never holds a space, line feed or "=" of a value. No event ever carries a
// secret: addresses are reported without their query, fragment or user
// information (a sign-in token travels in the query).
//
// Without the option the program has no way to open such a descriptor:
// the functions below are empty inline functions, and the argument is not
// even known to the program.
#ifndef TOVRELUNKA_CORE_TEST_EVENTS_H
#define TOVRELUNKA_CORE_TEST_EVENTS_H

#include <initializer_list>
#include <string>
#include <string_view>

#ifndef TOVRELUNKA_TEST_EVENTS
#define TOVRELUNKA_TEST_EVENTS 0
#endif

namespace tovrelunka {

struct TestEventField {
  std::string_view key;
  std::string_view value;
};

using TestEventFields = std::initializer_list<TestEventField>;

// The line for one event, line feed included.
std::string format_test_event(std::string_view name, TestEventFields fields);

// An address as events report it: scheme, host, port and path; no user
// information, query or fragment. Text that is no absolute address comes
// back as its scheme alone ("data", "about") or empty.
std::string test_event_address(std::string_view address);

#if TOVRELUNKA_TEST_EVENTS

// Takes every "--test-events-fd=N" out of the arguments (argv keeps its
// closing null) and answers the arguments left; the descriptor of the first
// (3 or above, open) gets every event from then on, and is kept from the
// programs this one starts. The rest of the program never sees the
// argument: a link stays the one argument it must be.
int take_test_events_argument(int argc, char** argv);

// Only takes the argument out (a copy that hands its arguments over writes
// no events).
int remove_test_events_argument(int argc, char** argv);

// No more events from here on (the descriptor stays open).
void stop_test_events();

// Whether events are being written; callers skip work that only an event
// needs when not.
bool test_events_enabled();

// Writes one event (a single write, so lines of several threads never mix).
void test_event(std::string_view name, TestEventFields fields = {});

#else

inline int take_test_events_argument(int argc, char**) { return argc; }
inline int remove_test_events_argument(int argc, char**) { return argc; }
inline bool test_events_enabled() { return false; }
inline void test_event(std::string_view, TestEventFields = {}) {}

#endif

}  // namespace tovrelunka

#endif
