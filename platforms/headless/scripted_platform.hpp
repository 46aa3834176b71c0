// The headless platform of the tests and the replay tool: key presses come from a script, typed
// ahead keys can be put straight into the queue, standard input can stand for a redirected file,
// and everything the program asks of the machine (bells, presents, pauses, the display, the
// interrupt keys) is recorded for inspection.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/platform.hpp"
#include "screen/raster.hpp"

namespace pizora {

// Thrown by waitForKey when the program waits for a key and neither the queue nor the script
// holds one: the scripted run stops there.
struct ScriptExhausted {};

struct ScriptedPlatform final : Platform {
  // --- Set-up -------------------------------------------------------------------------------

  // Key presses made one at a time: whenever the program reads the keyboard and the queue is
  // empty, the next one is pressed.
  void script(const KeyString& key);
  void script(std::initializer_list<KeyString> keys);
  // Each byte of `chars` pressed as its own one-character key.
  void scriptText(std::string_view chars);
  // Several keys that reach the queue together at this point of the script (a key repeat, or
  // keys typed ahead while the program was busy later in the run).
  void scriptBurst(std::initializer_list<KeyString> keys);
  // The user closes the window at this point of the script.
  void scriptClose();
  // The session ends here (SIGTERM, SIGHUP, the display server gone): a close nobody watches.
  void scriptSessionEnd();

  // Keys typed while the program was busy: they wait in the queue at once, in order.
  void typeAhead(std::initializer_list<KeyString> keys);
  void typeAheadText(std::string_view chars);

  // Standard input redirected from a file holding `bytes`.
  void redirectStdin(std::string bytes);

  bool stdoutRedirected = false;
  bool openDisplayFails = false;

  // --- Records ------------------------------------------------------------------------------

  int bells = 0;
  int presents = 0;
  // The raster version at every present, in order.
  std::vector<std::uint64_t> presentedVersions;
  int displayOpens = 0;
  int displayCloses = 0;
  bool displayOpen = false;
  // Every setInterruptKeys argument, in order.
  std::vector<bool> interruptKeySettings;
  std::vector<int> pausesMs;
  int discards = 0;
  int closesCancelled = 0;

  std::size_t keysQueued() const { return queue.size(); }
  std::size_t scriptLeft() const { return events.size(); }

  // --- Platform -----------------------------------------------------------------------------

  bool openDisplay() override;
  void closeDisplay() override;
  void present(const Raster& raster) override;
  KeyString takeKey() override;
  bool keyWaiting() override;
  void waitForKey() override;
  void discardKeys() override;
  bool closeRequested() override;
  bool sessionEnded() override;
  void cancelClose() override;
  bool stdinIsConsole() override;
  bool stdoutIsConsole() override;
  int readStdinByte() override;
  void bell() override;
  void setInterruptKeys(bool platformHandles) override;
  void pauseMs(int milliseconds) override;

 private:
  struct ScriptEvent {
    std::vector<KeyString> keys;
    bool close = false;
    bool session = false;
  };

  // Presses the next scripted key when the queue has run dry.
  void pressNextWhenIdle();

  std::deque<ScriptEvent> events;
  std::deque<KeyString> queue;
  std::optional<std::string> stdinBytes;
  std::size_t stdinPosition = 0;
  bool closing = false;
  bool sessionEnding = false;
};

}  // namespace pizora
