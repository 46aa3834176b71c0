/*
 * Shows three full-screen pages of text and moves between them by key until the user leaves.
 * showInformationPages is a small state machine: each page function clears the screen, draws its
 * lines, waits for a key that means something to it and returns the page to show next. Keys come
 * through nextKey, which also hands the drawn raster to the platform, so a page must be drawn
 * completely before its first call. The text viewport is widened before the first page and set to
 * rows 1 to 28 after the last.
 */
#include "app/info_pages.hpp"

#include <array>
#include <string_view>

#include "input/keys.hpp"
#include "input/pc_keys.hpp"
#include "screen/colours.hpp"

namespace pizora {

namespace {

// Page 1, rows 2 to 29: rows 2 to 5 in colour 3, the rest in colour 7.
constexpr std::array<std::string_view, 28> kPage1{
    "    ****   Information of Pizora  program   ****",
    "",
    "    Release 1.0",
    "",
    "    This program is for calculating quartz crystal's equivalent circuit",
    "    from frequency / attenuation measurements. Calculated values can then",
    "    be used in a circuit analysis program for e.g. crystal filter design.",
    "",
    "    The program also has a feature, which is helpful, when one wonders if",
    "    a crystal at hand is OK for a particular crystal oscillator circuit",
    "    at a certain frequency. One can give any frequency near series resonance,",
    "    and the program calculates the reactance and corresponding capacitance/",
    "    inductance values needed to resonate the crystal.",
    "",
    "    Measurement",
    "",
    "    The crystal is connected in series in the 50 ohm line between an RF signal",
    "    generator and an RF-power measuring device. Port impedances must be 50 ohm,",
    "    because that is assumed in calculations.",
    "",
    "    The measuring device can be a spectrum analyzer, a calibrated receiver",
    "    or a sensitive RF power meter. The RF generator should have a digital",
    "    frequency readout. An external counter can be used if that does not affect",
    "    output impedance.",
    "",
    "    For accurate -3 dB points measurement with high Q crystals the generator",
    "    should have low noise.",
    "                                                  (esc. out, spacebar more)",
};
// An index into kPage1, not a screen row: index 0 is printed on row 2, so index 4 is row 6, the
// first one in light grey.
constexpr std::size_t kPage1HeadingRows = 4;  // rows 2 to 5

// Page 2, rows 2 to 27.
constexpr std::array<std::string_view, 26> kPage2{
    "    First the system is calibrated with a short in place of the crystal.",
    "    Then the crystal is installed and the series resonant frequency fs is",
    "    found.  At that frequency attenuation is at minimum, record As.",
    "    Tuning the frequency around fs -3 dB frequencies f1 and f2 are recorded.",
    "    Some kc over fs attenuation rises sharply. At the maximum loss point",
    "    the crystal is parallel resonant, fp is recorded.",
    "",
    "",
    "    Keys:",
    "",
    "    <1>         f1, lower -3dB point",
    "    <2>         f2, upper -3dB point",
    "    <3> or <s>  fs, series resonant frequency",
    "    <4> or <p>  fp, parallel resonant frequency",
    "    <5> or <a>  As, attenuation at fs",
    "",
    "",
    "    <f>         frequency of interest",
    "                This can be tuned by <- and -> keys",
    "                Up/Down changes the increment",
    "",
    "",
    "    As a double check Co can be measured like a conventional small",
    "    capacitor, if done well out of resonant frequencies.",
    "",
    "                                                (esc. out   spacebar more)",
};

// Page 3, rows 2 to 26: the note to the user, blank at rows 3, 5, 8, 14, 19, 23 and 25.
constexpr std::array<std::string_view, 25> kPage3{
    "             ****         A note to the user           ****",
    "",
    "    Pizora is free to use, to copy and to pass on, for any purpose.",
    "",
    "    The results are calculated from your own measurements and can be no",
    "    better than they are. Check important values by an independent method.",
    "",
    "    THIS PROGRAM IS PROVIDED \"AS IS\", WITHOUT WARRANTY OF ANY KIND, EXPRESS",
    "    OR IMPLIED, INCLUDING BUT NOT LIMITED TO THE WARRANTIES OF",
    "    MERCHANTABILITY AND FITNESS FOR A PARTICULAR PURPOSE. IN NO EVENT SHALL",
    "    THE AUTHORS BE LIABLE FOR ANY CLAIM, DAMAGES OR OTHER LIABILITY ARISING",
    "    FROM THE USE OF THIS PROGRAM OR OF ITS RESULTS.",
    "",
    "    The measured values are kept in the file pizora1.dat in the current",
    "    directory and are saved when you leave the program with F7. Values that",
    "    were not saved are lost when the program restarts after an error, which",
    "    then shows the default values.",
    "",
    "    Please report problems and suggestions through the issue tracker of the",
    "    place where you obtained Pizora, with your five measured values and the",
    "    keys that led to the problem.",
    "",
    "    Good luck with your crystals, and 73!",
    "",
    "                                        (esc. out   spacebar back)",
};

// Leave is never drawn: it is the answer of a page function that ends the loop in
// showInformationPages.
enum class Page { First, Second, Third, Leave };

// The length is deduced, so pages of different lengths share this. Lines go out from the current
// cursor in the current colour, both of which the caller must have settled beforehand.
template <std::size_t N>
void printPage(Screen& screen, const std::array<std::string_view, N>& lines) {
  for (std::string_view line : lines) {
    printLine(screen, line);
  }
}

// The key string read here is private to the pages.
KeyString nextKey(Screen& screen, Platform& platform) {
  // Polling comes before waiting, so a key already pending is taken at once. A wait that ends with
  // no key to read just goes round again, presenting the raster once more.
  for (;;) {
    platform.present(screen.canvas.raster);
    KeyString key = pollKey(platform);
    if (!key.empty()) {
      return key;
    }
    platform.waitForKey();
  }
}

// F7's code is also a plain "A", which leaves the pages too.
bool isLeaveKey(const KeyString& key) {
  return lastCharIs(key, keychar::Esc) || lastCharIs(key, keycode::F7);
}

// Draws its lines itself instead of through printPage because the colour changes partway down. The
// light grey it ends with is still the current colour when the loop moves on to page 2.
Page showFirst(Screen& screen, Platform& platform) {
  clearScreen(screen, ClearMode::GraphicsViewport);
  clearScreen(screen, ClearMode::WholeScreen);
  setCursor(screen, 2, 1);
  setTextColour(screen, colour::teal);
  for (std::size_t row = 0; row < kPage1.size(); ++row) {
    if (row == kPage1HeadingRows) {
      setTextColour(screen, colour::lightGrey);
    }
    printLine(screen, kPage1[row]);
  }
  // Page 1 goes on with the space bar alone: PgDn, which awaitPageKey would accept, is ignored
  // here like any other key, and the page stays up.
  for (;;) {
    const KeyString key = nextKey(screen, platform);
    if (isLeaveKey(key)) {
      return Page::Leave;
    }
    if (keyIs(key, " ")) {
      return Page::Second;
    }
  }
}

// PgDn (or a plain "Q") and the space bar page on from pages 2 and 3.
Page awaitPageKey(Screen& screen, Platform& platform, Page next) {
  // Keys that neither leave nor page on are dropped, and the wait starts again. The caller passes
  // the page that follows, so this loop need not know which page is showing.
  for (;;) {
    const KeyString key = nextKey(screen, platform);
    if (isLeaveKey(key)) {
      return Page::Leave;
    }
    if (lastCharIs(key, keycode::PgDn) || keyIs(key, " ")) {
      return next;
    }
  }
}

// Sets no text colour of its own: it is reached only from page 1, and relies on the colour that
// page set last. Anything that opens page 2 first would have to set the colour too.
Page showSecond(Screen& screen, Platform& platform) {
  clearScreen(screen, ClearMode::GraphicsViewport);
  clearScreen(screen, ClearMode::WholeScreen);
  setCursor(screen, 2, 1);
  printPage(screen, kPage2);
  return awaitPageKey(screen, platform, Page::Third);
}

// Paging on from here returns to page 1, so the three pages form a ring that only a leave key
// breaks.
Page showThird(Screen& screen, Platform& platform) {
  clearScreen(screen, ClearMode::Default);
  setCursor(screen, 2, 1);
  setTextColour(screen, colour::lightGrey);
  printPage(screen, kPage3);
  return awaitPageKey(screen, platform, Page::First);
}

}  // namespace

// Blocks until a leave key is pressed. What was on the screen before is not saved, and the text
// colour the pages set is not put back, so the caller has to draw its own screen again afterwards.
// The wide viewport is needed because page 1 alone has 28 lines starting at row 2 and so ends on
// row 29, one past the viewport set on return.
void showInformationPages(Screen& screen, Platform& platform) {
  // The pages use the whole grid, the key bar's row too.
  setTextViewport(screen, 1, kRows);
  Page page = Page::First;
  // Each page returns its successor rather than calling it, so going round the ring many times
  // does not deepen the call stack. A typical run is First, space, Second, PgDn, Third, space,
  // First, Esc, Leave.
  while (page != Page::Leave) {
    switch (page) {
      case Page::First:
        page = showFirst(screen, platform);
        break;
      case Page::Second:
        page = showSecond(screen, platform);
        break;
      case Page::Third:
        page = showThird(screen, platform);
        break;
      // Not reached, as the loop condition stops at Leave first; the case keeps the switch
      // complete over the enumeration.
      case Page::Leave:
        break;
    }
  }
  // The clear runs while the viewport still spans the whole grid; the narrowing to 28 rows comes
  // after it, and swapping the two would make the clear run under the smaller viewport.
  clearScreen(screen, ClearMode::Default);
  setTextViewport(screen, 1, 28);
}

}  // namespace pizora
