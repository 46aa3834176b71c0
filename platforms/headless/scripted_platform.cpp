#include "platforms/headless/scripted_platform.hpp"

#include <utility>

namespace pizora {

void ScriptedPlatform::script(const KeyString& key) {
  events.push_back({{key}, false, false});
}

void ScriptedPlatform::script(std::initializer_list<KeyString> keys) {
  for (const KeyString& key : keys) {
    script(key);
  }
}

void ScriptedPlatform::scriptText(std::string_view chars) {
  for (const char c : chars) {
    script(KeyString(1, c));
  }
}

void ScriptedPlatform::scriptBurst(std::initializer_list<KeyString> keys) {
  events.push_back({std::vector<KeyString>(keys), false, false});
}

void ScriptedPlatform::scriptClose() {
  events.push_back({{}, true, false});
}

void ScriptedPlatform::scriptSessionEnd() {
  events.push_back({{}, true, true});
}

void ScriptedPlatform::typeAhead(std::initializer_list<KeyString> keys) {
  queue.insert(queue.end(), keys.begin(), keys.end());
}

void ScriptedPlatform::typeAheadText(std::string_view chars) {
  for (const char c : chars) {
    queue.emplace_back(1, c);
  }
}

void ScriptedPlatform::redirectStdin(std::string bytes) {
  stdinBytes = std::move(bytes);
  stdinPosition = 0;
}

void ScriptedPlatform::pressNextWhenIdle() {
  if (!queue.empty() || events.empty()) {
    return;
  }
  ScriptEvent next = std::move(events.front());
  events.pop_front();
  if (next.close) {
    closing = true;
    sessionEnding = sessionEnding || next.session;
  } else {
    queue.insert(queue.end(), next.keys.begin(), next.keys.end());
  }
}

bool ScriptedPlatform::openDisplay() {
  ++displayOpens;
  if (openDisplayFails) {
    return false;
  }
  displayOpen = true;
  return true;
}

void ScriptedPlatform::closeDisplay() {
  ++displayCloses;
  displayOpen = false;
}

void ScriptedPlatform::present(const Raster& raster) {
  ++presents;
  presentedVersions.push_back(raster.version);
}

KeyString ScriptedPlatform::takeKey() {
  pressNextWhenIdle();
  if (queue.empty()) {
    return {};
  }
  KeyString key = std::move(queue.front());
  queue.pop_front();
  return key;
}

// Asking whether a key waits is no read of the keyboard: the next scripted key is pressed only
// when the program takes a key or waits for one, so scripted keys arrive one at a time.
bool ScriptedPlatform::keyWaiting() {
  return !queue.empty();
}

void ScriptedPlatform::waitForKey() {
  pressNextWhenIdle();
  if (!queue.empty() || closing) {
    return;
  }
  throw ScriptExhausted{};
}

void ScriptedPlatform::discardKeys() {
  ++discards;
  queue.clear();
}

bool ScriptedPlatform::closeRequested() {
  // A close that is next in the script happens as soon as the program looks for it; a key
  // that is next stays in the script.
  if (queue.empty() && !events.empty() && events.front().close) {
    pressNextWhenIdle();
  }
  return closing;
}

bool ScriptedPlatform::sessionEnded() {
  closeRequested();
  return sessionEnding;
}

void ScriptedPlatform::cancelClose() {
  ++closesCancelled;
  closing = sessionEnding;
}

bool ScriptedPlatform::stdinIsConsole() {
  return !stdinBytes.has_value();
}

bool ScriptedPlatform::stdoutIsConsole() {
  return !stdoutRedirected;
}

int ScriptedPlatform::readStdinByte() {
  if (!stdinBytes || stdinPosition >= stdinBytes->size()) {
    return -1;
  }
  return static_cast<unsigned char>((*stdinBytes)[stdinPosition++]);
}

void ScriptedPlatform::bell() {
  ++bells;
}

void ScriptedPlatform::setInterruptKeys(bool platformHandles) {
  interruptKeySettings.push_back(platformHandles);
}

void ScriptedPlatform::pauseMs(int milliseconds) {
  pausesMs.push_back(milliseconds);
}

}  // namespace pizora
