// The window shells' key queue: what one event gave becomes one key or one key per character,
// in order, and a full queue refuses the rest.
#include "input/key_queue.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace pizora {
namespace {

std::vector<KeyString> drain(KeyQueue& queue) {
  std::vector<KeyString> keys;
  for (KeyString key = takeQueuedKey(queue); !key.empty(); key = takeQueuedKey(queue)) {
    keys.push_back(key);
  }
  return keys;
}

TEST(KeyQueue, EachEventBecomesItsKeysInOrder) {
  struct Case {
    const char* name;
    std::vector<KeyString> given;
    std::vector<KeyString> queued;
  };
  const Case cases[] = {
      {"a character", {"a"}, {"a"}},
      {"a key without a character stays whole", {std::string("\0;", 2)}, {std::string("\0;", 2)}},
      {"Ctrl+Break, NUL NUL, is one key", {std::string(2, '\0')}, {std::string(2, '\0')}},
      {"text is one key per character", {"9.5"}, {"9", ".", "5"}},
      {"nothing given queues nothing", {""}, {}},
      {"events keep their order",
       {"x", std::string("\0H", 2), "yz"},
       {"x", std::string("\0H", 2), "y", "z"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    KeyQueue queue;
    for (const KeyString& given : c.given) {
      EXPECT_TRUE(queueKeys(queue, given));
    }
    EXPECT_EQ(drain(queue), c.queued);
  }
}

TEST(KeyQueue, AFullQueueRefusesTheRestAndKeepsWhatItHeld) {
  KeyQueue queue;
  for (std::size_t i = 0; i + 2 < KeyQueue::kLimit; ++i) {
    ASSERT_TRUE(queueKeys(queue, "k"));
  }
  // Two places left: the text's third character is refused.
  EXPECT_FALSE(queueKeys(queue, "abc"));
  EXPECT_FALSE(queueKeys(queue, std::string("\0;", 2)));
  const std::vector<KeyString> keys = drain(queue);
  ASSERT_EQ(keys.size(), KeyQueue::kLimit);
  EXPECT_EQ(keys[KeyQueue::kLimit - 2], "a");
  EXPECT_EQ(keys.back(), "b");
  // Emptied, it takes keys again.
  EXPECT_TRUE(queueKeys(queue, "z"));
  EXPECT_EQ(drain(queue), std::vector<KeyString>{"z"});
}

}  // namespace
}  // namespace pizora
