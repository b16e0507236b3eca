// The window's main-frame loads as the engine starts and ends them: the one
// count of loads started that every decision waiting for a later moment
// holds on to. A decision taken for a load (the retry page after its
// failure, a reload after the page process ended) is carried out only if no
// load has started since: that newer load (a sign-in link's, say) is not
// to be replaced.
#pragma once

#include <cstdint>

namespace tovrelunka {

class PageLoads {
 public:
  // The point in the sequence of loads a decision is taken at.
  using Mark = std::uint64_t;

  void started() {
    ++started_;
    under_way_ = true;
  }
  void ended() { under_way_ = false; }

  // Between a load's start and its end (succeeded, failed or stopped).
  bool under_way() const { return under_way_; }
  Mark mark() const { return started_; }
  bool started_since(Mark mark) const { return started_ != mark; }

 private:
  Mark started_ = 0;
  bool under_way_ = false;
};

}  // namespace tovrelunka
