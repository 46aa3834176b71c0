/*
 * Builds an SVG picture as text appended to the caller's string, which is the state these
 * functions share. svgBegin opens the root element, the drawing functions append their elements,
 * and svgEnd closes the root, so the calls must come in that order. Later elements paint over
 * earlier ones. Coordinates and sizes pass through svgNumber and the caller's strings through
 * svgEscaped before they reach the markup.
 */
#include "formats/svg_writer.hpp"

#include <cmath>
#include <cstdio>

#include "formats/text.hpp"

namespace pizora {

namespace {

// Continues a tag that is still open: the attributes begin with a blank, and the caller closes the
// tag.
void appendStroke(std::string& out, const SvgStroke& stroke) {
  out += " stroke=\"" + svgEscaped(stroke.colour) + "\" stroke-width=\"" + svgNumber(stroke.width) +
         "\"";
  if (!stroke.dash.empty()) {
    out += " stroke-dasharray=\"" + svgEscaped(stroke.dash) + "\"";
  }
}

// Points (1, 2) and (3, 4.5) become "1.00,2.00 3.00,4.50".
void appendPoints(std::string& out, const std::vector<SvgPoint>& points) {
  for (std::size_t i = 0; i < points.size(); ++i) {
    if (i != 0) {
      out += ' ';
    }
    out += svgNumber(points[i].x) + "," + svgNumber(points[i].y);
  }
}

const char* anchorName(SvgAnchor anchor) {
  switch (anchor) {
    case SvgAnchor::Start:
      return "start";
    case SvgAnchor::Middle:
      return "middle";
    case SvgAnchor::End:
      return "end";
  }
  // Reached only by a value outside the enumerators; start is also SVG's default anchor.
  return "start";
}

}  // namespace

// The result fits both element text and double-quoted attributes. Escape a string once: a second
// pass would turn "&lt;" into "&amp;lt;".
std::string svgEscaped(std::string_view text) {
  // Names come from input files: shown as on the terminal, which also makes them well-formed
  // UTF-8 with no C0 control, none of which XML 1.0 can hold, not even as a reference.
  const std::string shown = shownText(text);
  std::string out;
  for (std::size_t i = 0; i < shown.size(); ++i) {
    const char c = shown[i];
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&apos;";
        break;
      default:
        // U+FFFE and U+FFFF are the two characters of well-formed UTF-8 that XML 1.0 forbids.
        if (shown.compare(i, 2, "\xEF\xBF") == 0 && i + 2 < shown.size() &&
            (shown[i + 2] == '\xBE' || shown[i + 2] == '\xBF')) {
          // U+FFFD, the replacement character, takes its place.
          out += "\xEF\xBF\xBD";
          // With the loop's own step this passes all three bytes of the character.
          i += 2;
        } else {
          out += c;
        }
    }
  }
  return out;
}

std::string svgNumber(double value) {
  if (!std::isfinite(value)) {
    value = 0;  // a renderer would drop the whole element
  }
  char text[64];
  std::snprintf(text, sizeof text, "%.2f", value);
  std::string result = text;
  // A small negative such as -0.001 rounds to "-0.00"; without the sign, zero has one spelling.
  if (result == "-0.00") {
    result = "0.00";
  }
  return result;
}

// The viewBox repeats the width and height, so one user unit is one pixel at the picture's own
// size. The white rectangle comes first to lie beneath everything drawn later.
void svgBegin(std::string& out, double width, double height) {
  out += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  out += "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + svgNumber(width) + "\" height=\"" +
         svgNumber(height) + "\" viewBox=\"0 0 " + svgNumber(width) + " " + svgNumber(height) +
         "\">\n";
  out += "<rect x=\"0.00\" y=\"0.00\" width=\"" + svgNumber(width) + "\" height=\"" +
         svgNumber(height) + "\" fill=\"#ffffff\"/>\n";
}

void svgEnd(std::string& out) {
  out += "</svg>\n";
}

void svgLine(std::string& out, SvgPoint from, SvgPoint to, const SvgStroke& stroke) {
  out += "<line x1=\"" + svgNumber(from.x) + "\" y1=\"" + svgNumber(from.y) + "\" x2=\"" +
         svgNumber(to.x) + "\" y2=\"" + svgNumber(to.y) + "\"";
  appendStroke(out, stroke);
  out += "/>\n";
}

void svgPolyline(std::string& out, const std::vector<SvgPoint>& points, const SvgStroke& stroke) {
  if (points.empty()) {
    return;
  }
  out += "<polyline points=\"";
  appendPoints(out, points);
  // SVG fills a polyline black by default, as if its ends were joined.
  out += "\" fill=\"none\"";
  appendStroke(out, stroke);
  out += " stroke-linejoin=\"round\"/>\n";
}

void svgRectangle(std::string& out, SvgPoint corner, double width, double height,
                  const SvgStroke& stroke, std::string_view fill) {
  out += "<rect x=\"" + svgNumber(corner.x) + "\" y=\"" + svgNumber(corner.y) + "\" width=\"" +
         svgNumber(width) + "\" height=\"" + svgNumber(height) + "\" fill=\"" + svgEscaped(fill) +
         "\"";
  appendStroke(out, stroke);
  out += "/>\n";
}

// The size is the full extent: size 10 at (50, 50) gives h = 5 and a square from 45 to 55. The
// circle is written at once and returns; the other shapes set corners for the shared polygon,
// which SVG closes by itself.
void svgMarker(std::string& out, SvgMarker shape, SvgPoint at, double size, const SvgStroke& stroke,
               std::string_view fill) {
  const double h = size / 2;
  std::vector<SvgPoint> corners;
  switch (shape) {
    case SvgMarker::Circle:
      out += "<circle cx=\"" + svgNumber(at.x) + "\" cy=\"" + svgNumber(at.y) + "\" r=\"" +
             svgNumber(h) + "\" fill=\"" + svgEscaped(fill) + "\"";
      appendStroke(out, stroke);
      out += "/>\n";
      return;
    case SvgMarker::Square:
      corners = {
          {at.x - h, at.y - h}, {at.x + h, at.y - h}, {at.x + h, at.y + h}, {at.x - h, at.y + h}};
      break;
    case SvgMarker::Diamond:
      corners = {{at.x, at.y - h}, {at.x + h, at.y}, {at.x, at.y + h}, {at.x - h, at.y}};
      break;
    case SvgMarker::Triangle:
      // y grows downwards, so the triangle points up.
      corners = {{at.x, at.y - h}, {at.x + h, at.y + h}, {at.x - h, at.y + h}};
      break;
  }
  out += "<polygon points=\"";
  appendPoints(out, corners);
  out += "\" fill=\"" + svgEscaped(fill) + "\"";
  appendStroke(out, stroke);
  out += "/>\n";
}

void svgText(std::string& out, SvgPoint at, std::string_view text, const SvgFont& font,
             SvgAnchor anchor, std::string_view colour, double rotation) {
  out += "<text x=\"" + svgNumber(at.x) + "\" y=\"" + svgNumber(at.y) + "\" font-family=\"" +
         svgEscaped(font.family) + "\" font-size=\"" + svgNumber(font.size) + "\"";
  if (font.bold) {
    out += " font-weight=\"bold\"";
  }
  out += " text-anchor=\"" + std::string(anchorName(anchor)) + "\" fill=\"" + svgEscaped(colour) +
         "\"";
  // Degrees, clockwise when positive, about the text's own anchor point, which therefore stays in
  // place: -90 makes the text read upwards.
  if (rotation != 0) {
    out += " transform=\"rotate(" + svgNumber(rotation) + " " + svgNumber(at.x) + " " +
           svgNumber(at.y) + ")\"";
  }
  out += ">" + svgEscaped(text) + "</text>\n";
}

}  // namespace pizora
