/*
 * Splits the text of an event into single keys at the back of the queue and hands them out from
 * the front.
 */
#include "input/key_queue.hpp"

#include <utility>

namespace pizora {

bool queueKeys(KeyQueue& queue, const KeyString& given) {
  if (given.empty()) {
    return true;
  }
  // A leading NUL keeps its code byte beside it as one entry; "12" becomes two.
  const std::size_t count = given[0] == '\0' ? 1 : given.size();
  for (std::size_t i = 0; i < count; ++i) {
    if (queue.keys.size() >= KeyQueue::kLimit) {
      return false;
    }
    queue.keys.push_back(count == 1 ? given : KeyString(1, given[i]));
  }
  return true;
}

KeyString takeQueuedKey(KeyQueue& queue) {
  if (queue.keys.empty()) {
    return {};
  }
  KeyString key = std::move(queue.keys.front());
  queue.keys.pop_front();
  return key;
}

}  // namespace pizora
