// A small SVG writer of the tool's own: the few elements a plot needs, each written with every
// coordinate to two decimals and an explicit font, so that one plot comes out byte for byte the
// same on every platform and renders alike in every viewer.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace pizora {

struct SvgPoint {
  double x = 0;
  double y = 0;
};

// How a shape is drawn: colours as SVG writes them ("#1f77b4", "none"), widths in pixels; an
// empty dash draws a solid line.
struct SvgStroke {
  std::string colour = "#000000";
  double width = 1;
  std::string dash;
};

enum class SvgAnchor { Start, Middle, End };
enum class SvgMarker { Circle, Square, Diamond, Triangle };

struct SvgFont {
  std::string family = "DejaVu Sans";
  double size = 12;  // px
  bool bold = false;
};

// `text` as shownText shows it (control characters as "\x1b", ill-formed UTF-8 as U+FFFD), with
// &, <, >, " and ' as XML entities and U+FFFE and U+FFFF as U+FFFD: always XML 1.0 text.
std::string svgEscaped(std::string_view text);

// A coordinate or a length as the writer gives it: two decimals, no "-0.00".
std::string svgNumber(double value);

// The document: `begin` opens it at `width` x `height` pixels with a white background, the
// elements are appended in drawing order, `end` closes it.
void svgBegin(std::string& out, double width, double height);
void svgEnd(std::string& out);

void svgLine(std::string& out, SvgPoint from, SvgPoint to, const SvgStroke& stroke);
void svgPolyline(std::string& out, const std::vector<SvgPoint>& points, const SvgStroke& stroke);
void svgRectangle(std::string& out, SvgPoint corner, double width, double height,
                  const SvgStroke& stroke, std::string_view fill);
// A marker of `size` pixels across, centred on `at`, filled with `fill`.
void svgMarker(std::string& out, SvgMarker shape, SvgPoint at, double size, const SvgStroke& stroke,
               std::string_view fill);
// Text whose baseline starts, centres or ends at `at`; `rotation` in degrees about `at`.
void svgText(std::string& out, SvgPoint at, std::string_view text, const SvgFont& font,
             SvgAnchor anchor, std::string_view colour, double rotation = 0);

}  // namespace pizora
