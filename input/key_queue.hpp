// The keys a window shell has taken from its events and the program has not read yet, in the
// order they came, as a PC keyboard buffer holds them: limited, and a key beyond the limit lost.
#pragma once

#include <cstddef>
#include <deque>

#include "core/key_string.hpp"

namespace pizora {

struct KeyQueue {
  // Keys typed faster than the program reads them wait here; beyond this many a press is refused
  // (the shell rings the bell), as a full PC keyboard buffer does.
  static constexpr std::size_t kLimit = 256;
  std::deque<KeyString> keys;
};

// Queues what one event gave: a key without a character (NUL and its code) is one key, text of
// several characters one key each. False when the queue was full, the rest of it then lost.
bool queueKeys(KeyQueue& queue, const KeyString& given);

// The oldest key, taken from the queue; an empty string when none waits.
KeyString takeQueuedKey(KeyQueue& queue);

}  // namespace pizora
