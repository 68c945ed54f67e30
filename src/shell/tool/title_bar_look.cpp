// Build tool: lays out the page's title bar from its description (the file the page's
// build reads too) as the web view lays it out, sets its texts in the page's typefaces and
// writes the result as the C++ tables behind title_bar_look(), which the window draws
// until the page's first frame.
// Usage: title_bar_look <title-bar.json> <version> <out.cpp> <typeface>...
// The typefaces are the page's own (its Latin and Cyrillic parts); each text takes the
// first that has all its letters. The version's monospaced face is the system's, found
// through fontconfig as the web view finds it.
#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_MULTIPLE_MASTERS_H
#include FT_OUTLINE_H
#include <hb-ft.h>
#include <hb.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <numbers>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/title_bar_look.h"

namespace {

using nlohmann::json;

[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "title_bar_look: %s\n", what.c_str());
  std::exit(1);
}

// ---- reading the description ----

const json& member(const json& object, std::string_view path) {
  const json* at = &object;
  std::size_t from = 0;
  while (from <= path.size()) {
    const std::size_t dot = std::min(path.find('.', from), path.size());
    const std::string key(path.substr(from, dot - from));
    if (!at->is_object() || !at->contains(key)) fail("the description has no " + std::string(path));
    at = &(*at)[key];
    from = dot + 1;
  }
  return *at;
}

double number(const json& object, std::string_view path) {
  const json& value = member(object, path);
  if (!value.is_number()) fail(std::string(path) + " is not a number");
  return value.get<double>();
}

std::string text(const json& object, std::string_view path) {
  const json& value = member(object, path);
  if (!value.is_string()) fail(std::string(path) + " is not a text");
  return value.get<std::string>();
}

struct Rgba {
  double r = 0, g = 0, b = 0, a = 1;
};

// "#rrggbb" or "rgba(r, g, b, a)", the two forms the description uses.
Rgba parse_colour(const std::string& value) {
  Rgba c;
  unsigned r = 0, g = 0, b = 0;
  double a = 1;
  if (value.size() == 7 && std::sscanf(value.c_str(), "#%02x%02x%02x", &r, &g, &b) == 3) {
  } else if (std::sscanf(value.c_str(), "rgba(%u , %u , %u , %lf )", &r, &g, &b, &a) == 4 && r < 256 && g < 256 &&
             b < 256 && a >= 0 && a <= 1) {
  } else {
    fail("unknown colour " + value);
  }
  c.r = r / 255.0;
  c.g = g / 255.0;
  c.b = b / 255.0;
  c.a = a;
  return c;
}

// ---- paths ----

struct Step {
  char op;
  double c[6];
};
using Path = std::vector<Step>;

struct Point {
  double x, y;
};

// An elliptic arc as cubic curves (the endpoint form of SVG's "A"), each at most a
// quarter turn.
void arc_to(Path& out, Point from, double rx, double ry, double turn_deg, bool large, bool sweep, Point to) {
  rx = std::fabs(rx);
  ry = std::fabs(ry);
  if (rx == 0 || ry == 0) {
    out.push_back({'L', {to.x, to.y}});
    return;
  }
  const double phi = turn_deg * std::numbers::pi / 180;
  const double cos_phi = std::cos(phi), sin_phi = std::sin(phi);
  const double dx = (from.x - to.x) / 2, dy = (from.y - to.y) / 2;
  const double x1 = cos_phi * dx + sin_phi * dy;
  const double y1 = -sin_phi * dx + cos_phi * dy;
  const double lambda = x1 * x1 / (rx * rx) + y1 * y1 / (ry * ry);
  if (lambda > 1) {
    rx *= std::sqrt(lambda);
    ry *= std::sqrt(lambda);
  }
  const double num = rx * rx * ry * ry - rx * rx * y1 * y1 - ry * ry * x1 * x1;
  const double den = rx * rx * y1 * y1 + ry * ry * x1 * x1;
  const double coef = (large != sweep ? 1 : -1) * std::sqrt(std::max(0.0, num / den));
  const double cx1 = coef * rx * y1 / ry, cy1 = -coef * ry * x1 / rx;
  const double cx = cos_phi * cx1 - sin_phi * cy1 + (from.x + to.x) / 2;
  const double cy = sin_phi * cx1 + cos_phi * cy1 + (from.y + to.y) / 2;
  const auto angle = [](double ux, double uy, double vx, double vy) {
    return std::atan2(ux * vy - uy * vx, ux * vx + uy * vy);
  };
  const double start = angle(1, 0, (x1 - cx1) / rx, (y1 - cy1) / ry);
  double delta = angle((x1 - cx1) / rx, (y1 - cy1) / ry, (-x1 - cx1) / rx, (-y1 - cy1) / ry);
  if (!sweep && delta > 0) delta -= 2 * std::numbers::pi;
  if (sweep && delta < 0) delta += 2 * std::numbers::pi;
  const int pieces = std::max(1, static_cast<int>(std::ceil(std::fabs(delta) / (std::numbers::pi / 2) - 1e-9)));
  const double piece = delta / pieces;
  const double k = 4.0 / 3 * std::tan(piece / 4);
  const auto place = [&](double ux, double uy) {
    return Point{cx + rx * cos_phi * ux - ry * sin_phi * uy, cy + rx * sin_phi * ux + ry * cos_phi * uy};
  };
  for (int i = 0; i < pieces; ++i) {
    const double a = start + i * piece, b = a + piece;
    const Point p1 = place(std::cos(a) - k * std::sin(a), std::sin(a) + k * std::cos(a));
    const Point p2 = place(std::cos(b) + k * std::sin(b), std::sin(b) - k * std::cos(b));
    const Point p3 = i + 1 == pieces ? to : place(std::cos(b), std::sin(b));
    out.push_back({'C', {p1.x, p1.y, p2.x, p2.y, p3.x, p3.y}});
  }
}

// SVG path data: the commands M, L, H, V, C, A and Z, absolute and relative.
Path parse_path_data(const std::string& d) {
  Path out;
  std::size_t i = 0;
  const auto skip = [&] {
    while (i < d.size() && (d[i] == ' ' || d[i] == ',' || d[i] == '\n' || d[i] == '\t')) ++i;
  };
  const auto next_number = [&]() -> std::optional<double> {
    skip();
    if (i >= d.size() || !(std::isdigit(static_cast<unsigned char>(d[i])) || d[i] == '-' || d[i] == '+' || d[i] == '.'))
      return std::nullopt;
    const char* begin = d.c_str() + i;
    char* end = nullptr;
    const double value = std::strtod(begin, &end);
    if (end == begin) fail("bad number in path " + d);
    i += static_cast<std::size_t>(end - begin);
    return value;
  };
  const auto need = [&] {
    const auto value = next_number();
    if (!value) fail("missing number in path " + d);
    return *value;
  };
  const auto flag = [&] {
    skip();
    if (i >= d.size() || (d[i] != '0' && d[i] != '1')) fail("bad arc flag in path " + d);
    return d[i++] == '1';
  };
  Point at{0, 0}, start{0, 0};
  char command = 0;
  while (true) {
    skip();
    if (i >= d.size()) break;
    if (std::isalpha(static_cast<unsigned char>(d[i]))) {
      command = d[i++];
    } else if (command == 0) {
      fail("path does not start with a command: " + d);
    }
    const bool relative = std::islower(static_cast<unsigned char>(command));
    const double ox = relative ? at.x : 0, oy = relative ? at.y : 0;
    switch (std::toupper(static_cast<unsigned char>(command))) {
      case 'M': {
        const double x = need() + ox, y = need() + oy;
        if (!out.empty() && out.back().op != 'Z') out.push_back({'Z', {}});
        out.push_back({'M', {x, y}});
        at = start = {x, y};
        command = relative ? 'l' : 'L';  // pairs after a move are lines
        break;
      }
      case 'L': {
        const double x = need() + ox, y = need() + oy;
        out.push_back({'L', {x, y}});
        at = {x, y};
        break;
      }
      case 'H':
        at.x = need() + ox;
        out.push_back({'L', {at.x, at.y}});
        break;
      case 'V':
        at.y = need() + oy;
        out.push_back({'L', {at.x, at.y}});
        break;
      case 'C': {
        double c[6];
        for (int k = 0; k < 6; ++k) c[k] = need() + (k % 2 == 0 ? ox : oy);
        out.push_back({'C', {c[0], c[1], c[2], c[3], c[4], c[5]}});
        at = {c[4], c[5]};
        break;
      }
      case 'A': {
        const double rx = need(), ry = need(), turn = need();
        const bool large = flag(), sweep = flag();
        const Point to{need() + ox, need() + oy};
        arc_to(out, at, rx, ry, turn, large, sweep, to);
        at = to;
        break;
      }
      case 'Z':
        out.push_back({'Z', {}});
        at = start;
        command = 0;
        break;
      default:
        fail(std::string("path command ") + command + " is not supported: " + d);
    }
  }
  return out;
}

// A rectangle with rounded corners, drawn clockwise from its top edge.
Path rounded_rect(double x, double y, double w, double h, double r) {
  r = std::min({r, w / 2, h / 2});
  Path out{{'M', {x + r, y}}, {'L', {x + w - r, y}}};
  arc_to(out, {x + w - r, y}, r, r, 0, false, true, {x + w, y + r});
  out.push_back({'L', {x + w, y + h - r}});
  arc_to(out, {x + w, y + h - r}, r, r, 0, false, true, {x + w - r, y + h});
  out.push_back({'L', {x + r, y + h}});
  arc_to(out, {x + r, y + h}, r, r, 0, false, true, {x, y + h - r});
  out.push_back({'L', {x, y + r}});
  arc_to(out, {x, y + r}, r, r, 0, false, true, {x + r, y});
  out.push_back({'Z', {}});
  return out;
}

Path circle(double cx, double cy, double r) {
  Path out{{'M', {cx + r, cy}}};
  arc_to(out, {cx + r, cy}, r, r, 0, false, true, {cx - r, cy});
  arc_to(out, {cx - r, cy}, r, r, 0, false, true, {cx + r, cy});
  out.push_back({'Z', {}});
  return out;
}

// One shape of the description, ["path" | "rect" | "circle", {attributes}], in its units.
Path shape_path(const json& shape) {
  if (!shape.is_array() || shape.size() != 2 || !shape[0].is_string()) fail("a shape is not [kind, attributes]");
  const std::string kind = shape[0].get<std::string>();
  const json& a = shape[1];
  if (kind == "path") return parse_path_data(text(a, "d"));
  if (kind == "rect") {
    const double rx = a.contains("rx") ? number(a, "rx") : 0;
    return rounded_rect(number(a, "x"), number(a, "y"), number(a, "width"), number(a, "height"), rx);
  }
  if (kind == "circle") return circle(number(a, "cx"), number(a, "cy"), number(a, "r"));
  fail("unknown shape " + kind);
}

Path scaled(Path path, double scale) {
  for (Step& s : path)
    for (double& c : s.c) c *= scale;
  return path;
}

struct Box {
  double x0 = 1e9, y0 = 1e9, x1 = -1e9, y1 = -1e9;
};

// The box around a path's points (control points of a curve included: the shapes this
// is used for have none outside their outline).
Box bounds(const Path& path) {
  Box b;
  for (const Step& s : path) {
    const int points = s.op == 'C' ? 3 : s.op == 'Z' ? 0 : 1;
    for (int k = 0; k < points; ++k) {
      b.x0 = std::min(b.x0, s.c[2 * k]);
      b.x1 = std::max(b.x1, s.c[2 * k]);
      b.y0 = std::min(b.y0, s.c[2 * k + 1]);
      b.y1 = std::max(b.y1, s.c[2 * k + 1]);
    }
  }
  return b;
}

// ---- letters ----

// How the web view sets small text, as fontconfig configures this machine (measured on
// its frames): with hinting, each letter's advance is its hinted advance in whole pixels
// with the kerning added as it is, its outline is hinted, and it stands on the nearest
// quarter pixel; without, all is as designed.
struct Hinting {
  bool on = false;
  FT_Int32 load = FT_LOAD_NO_HINTING;
};

Hinting system_hinting() {
  if (!FcInit()) fail("fontconfig did not start");
  FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>("sans-serif"));
  FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcBool hinting = FcTrue;
  int style = FC_HINT_SLIGHT;
  FcPatternGetBool(pattern, FC_HINTING, 0, &hinting);
  FcPatternGetInteger(pattern, FC_HINT_STYLE, 0, &style);
  FcPatternDestroy(pattern);
  if (!hinting || style == FC_HINT_NONE) return {};
  return {true, style == FC_HINT_SLIGHT ? FT_LOAD_TARGET_LIGHT : FT_LOAD_TARGET_NORMAL};
}

struct Glyph {
  Path outline;    // around its own origin on the baseline
  double advance;  // to the next letter's origin, letter spacing included
  double dx, dy;   // where the shaping moved the letter off its origin
};

struct SetText {
  std::vector<Glyph> glyphs;
  double width = 0;    // the run's advance
  double ascent = 0;   // the face's ascent and descent, in whole pixels as the web view
  double descent = 0;  // counts them for the line's height
};

struct Walk {
  Path steps;
  double last_x = 0;
  double last_y = 0;
  bool open = false;

  // FreeType's 1/64 pixels (y up) to CSS pixels (y down).
  static double x(FT_Pos v) { return static_cast<double>(v) / 64; }
  static double y(FT_Pos v) { return -static_cast<double>(v) / 64; }
};

Walk& walk_of(void* user) { return *static_cast<Walk*>(user); }

int move_to(const FT_Vector* to, void* user) {
  Walk& w = walk_of(user);
  if (w.open) w.steps.push_back({'Z', {}});
  w.last_x = Walk::x(to->x);
  w.last_y = Walk::y(to->y);
  w.steps.push_back({'M', {w.last_x, w.last_y}});
  w.open = true;
  return 0;
}

int line_to(const FT_Vector* to, void* user) {
  Walk& w = walk_of(user);
  w.last_x = Walk::x(to->x);
  w.last_y = Walk::y(to->y);
  w.steps.push_back({'L', {w.last_x, w.last_y}});
  return 0;
}

int cubic_to(const FT_Vector* a, const FT_Vector* b, const FT_Vector* to, void* user) {
  Walk& w = walk_of(user);
  w.last_x = Walk::x(to->x);
  w.last_y = Walk::y(to->y);
  w.steps.push_back({'C', {Walk::x(a->x), Walk::y(a->y), Walk::x(b->x), Walk::y(b->y), w.last_x, w.last_y}});
  return 0;
}

// A quadratic piece as the cubic that draws the same curve.
int conic_to(const FT_Vector* control, const FT_Vector* to, void* user) {
  Walk& w = walk_of(user);
  const double qx = Walk::x(control->x), qy = Walk::y(control->y);
  const double ex = Walk::x(to->x), ey = Walk::y(to->y);
  const double c1x = w.last_x + 2.0 / 3 * (qx - w.last_x), c1y = w.last_y + 2.0 / 3 * (qy - w.last_y);
  const double c2x = ex + 2.0 / 3 * (qx - ex), c2y = ey + 2.0 / 3 * (qy - ey);
  w.last_x = ex;
  w.last_y = ey;
  w.steps.push_back({'C', {c1x, c1y, c2x, c2y, ex, ey}});
  return 0;
}

std::vector<char32_t> code_points(const std::string& s) {
  std::vector<char32_t> out;
  for (std::size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    const int extra = c < 0x80 ? 0 : c < 0xe0 ? 1 : c < 0xf0 ? 2 : 3;
    char32_t cp = extra == 0 ? c : c & (0x3f >> extra);
    for (int k = 1; k <= extra && i + k < s.size(); ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3f);
    out.push_back(cp);
    i += static_cast<std::size_t>(extra) + 1;
  }
  return out;
}

class Typesetter {
 public:
  explicit Typesetter(Hinting hinting) : hinting_(hinting) {
    if (FT_Init_FreeType(&library_) != 0) fail("FreeType did not start");
  }
  ~Typesetter() {
    for (FT_Face f : faces_) FT_Done_Face(f);
    FT_Done_FreeType(library_);
  }
  Typesetter(const Typesetter&) = delete;
  Typesetter& operator=(const Typesetter&) = delete;

  bool quarter_pixels() const { return hinting_.on; }

  // Returns the face's index.
  std::size_t add(const std::string& file, long index = 0) {
    FT_Face face = nullptr;
    if (FT_New_Face(library_, file.c_str(), index, &face) != 0) fail("the typeface " + file + " cannot be read");
    faces_.push_back(face);
    return faces_.size() - 1;
  }

  // The first of the first `count` faces that has every letter of `s`.
  std::size_t face_for(const std::string& s, std::size_t count) const {
    for (std::size_t i = 0; i < count; ++i) {
      bool all = true;
      for (char32_t cp : code_points(s)) all = all && FT_Get_Char_Index(faces_[i], cp) != 0;
      if (all) return i;
    }
    fail("no typeface of the page has every letter of \"" + s + "\"");
  }

  // The text as the web view sets it: shaped by HarfBuzz at the weight (kerning on), each
  // letter followed by the letter spacing.
  SetText set(std::size_t which, const std::string& s, double size_px, double weight, double spacing_px) {
    FT_Face face = faces_[which];
    FT_MM_Var* axes = nullptr;
    if (FT_Get_MM_Var(face, &axes) == 0) {
      std::vector<FT_Fixed> coords(axes->num_axis);
      for (FT_UInt i = 0; i < axes->num_axis; ++i) {
        coords[i] = axes->axis[i].tag == FT_MAKE_TAG('w', 'g', 'h', 't') ? static_cast<FT_Fixed>(weight * 65536)
                                                                         : axes->axis[i].def;
      }
      FT_Set_Var_Design_Coordinates(face, axes->num_axis, coords.data());
      FT_Done_MM_Var(library_, axes);
    }
    FT_Set_Char_Size(face, 0, static_cast<FT_F26Dot6>(std::lround(size_px * 64)), 72, 72);

    hb_font_t* font = hb_ft_font_create_referenced(face);
    hb_ft_font_set_load_flags(font, FT_LOAD_NO_HINTING);
    hb_buffer_t* buffer = hb_buffer_create();
    hb_buffer_add_utf8(buffer, s.data(), static_cast<int>(s.size()), 0, -1);
    hb_buffer_guess_segment_properties(buffer);
    hb_shape(font, buffer, nullptr, 0);
    unsigned count = 0;
    const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buffer, &count);
    const hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buffer, &count);

    const FT_Outline_Funcs funcs{move_to, line_to, conic_to, cubic_to, 0, 0};
    SetText out;
    for (unsigned i = 0; i < count; ++i) {
      // What the shaping added to the letter's own advance: its kerning.
      const double kerning = (pos[i].x_advance - hb_font_get_glyph_h_advance(font, info[i].codepoint)) / 64.0;
      if (FT_Load_Glyph(face, info[i].codepoint, hinting_.load | FT_LOAD_NO_BITMAP) != 0 ||
          face->glyph->format != FT_GLYPH_FORMAT_OUTLINE) {
        fail("a letter of \"" + s + "\" has no outline");
      }
      Walk walk;
      if (FT_Outline_Decompose(&face->glyph->outline, &funcs, &walk) != 0) fail("a letter cannot be read");
      if (walk.open) walk.steps.push_back({'Z', {}});
      const double own = hinting_.on ? face->glyph->advance.x / 64.0 : face->glyph->linearHoriAdvance / 65536.0;
      const double advance = own + kerning + spacing_px;
      out.glyphs.push_back({std::move(walk.steps), advance, pos[i].x_offset / 64.0, -pos[i].y_offset / 64.0});
      out.width += advance;
    }
    hb_buffer_destroy(buffer);
    hb_font_destroy(font);
    const double per_unit = size_px / face->units_per_EM;
    out.ascent = std::round(face->ascender * per_unit);
    out.descent = std::round(-face->descender * per_unit);
    return out;
  }

 private:
  Hinting hinting_;
  FT_Library library_ = nullptr;
  std::vector<FT_Face> faces_;
};

// The system's monospaced face, as fontconfig gives the web view "monospace".
std::pair<std::string, int> monospace_face() {
  if (!FcInit()) fail("fontconfig did not start");
  FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>("monospace"));
  FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result = FcResultNoMatch;
  FcPattern* match = FcFontMatch(nullptr, pattern, &result);
  FcPatternDestroy(pattern);
  FcChar8* file = nullptr;
  int index = 0;
  if (!match || FcPatternGetString(match, FC_FILE, 0, &file) != FcResultMatch) fail("no monospaced typeface");
  FcPatternGetInteger(match, FC_INDEX, 0, &index);
  std::pair<std::string, int> out{reinterpret_cast<const char*>(file), index};
  FcPatternDestroy(match);
  return out;
}

// ---- the bar ----

using vexa::shell::ForChoice;
using vexa::shell::ForSize;
using vexa::shell::Ink;

struct Mark {
  std::size_t path = 0;  // index into the paths
  double x = 0, y = 0;
  bool right = false;
  ForSize size = ForSize::any;
  ForChoice choice = ForChoice::any;
  Ink ink = Ink::own;
  bool text = false;
  double stroke = 0;
  Rgba colour;
  bool gradient = false;
  Rgba colour_to;
  double gx0 = 0, gy0 = 0, gx1 = 0, gy1 = 0;
};

Mark mark_at(std::size_t path, double x, double y, bool right, ForSize size = ForSize::any,
             ForChoice choice = ForChoice::any, Ink ink = Ink::own) {
  Mark m;
  m.path = path;
  m.x = x;
  m.y = y;
  m.right = right;
  m.size = size;
  m.choice = choice;
  m.ink = ink;
  return m;
}

Ink ink_of(const std::string& palette_name) {
  if (palette_name == "text") return Ink::text;
  if (palette_name == "text-muted") return Ink::muted;
  if (palette_name == "text-faint") return Ink::faint;
  fail("the window draws no text in the colour " + palette_name);
}

// How the web view places things, in the terms this bar needs (measured on its frames):
// - a line of text is as tall as its size times the line height, cut to whole pixels;
// - the face's ascent and descent count in whole pixels, the half-leading above them;
// - the baseline lies on the nearest whole pixel row;
// - an icon or the logo (an SVG box) starts on the nearest whole pixel;
// - a button centres its contents vertically on a whole pixel, rounding down.

// The nearest multiple of 1 / `parts`, halves upwards (x counts from either edge).
double nearest(double v, double parts = 1) { return std::floor(v * parts + 0.5) / parts; }

double line_height(double size, double factor) { return std::floor(size * factor); }

double baseline(double top, double size, double factor, const SetText& t) {
  const double leading = line_height(size, factor) - (t.ascent + t.descent);
  return nearest(top + leading / 2 + t.ascent);
}

double snap(double v) { return nearest(v); }

class Bar {
 public:
  Bar(const json& d, std::string version, std::vector<std::string> page_fonts)
      : d_(d), version_(std::move(version)), setter_(system_hinting()) {
    for (const auto& f : page_fonts) setter_.add(f);
    page_faces_ = page_fonts.size();
    const auto [mono, index] = monospace_face();
    mono_face_ = setter_.add(mono, index);
  }

  void lay_out() {
    const double height = number(d_, "bar.height");
    const double content = height - number(d_, "bar.borderBottom");
    font_size_ = number(d_, "bar.fontSize");
    line_ = number(d_, "bar.lineHeight");
    brand(content);
    for (ForSize size : {ForSize::fixed, ForSize::resizable}) right_side(content, size);
  }

  void write(const std::string& out_file, const std::string& source) const;

 private:
  std::size_t add_path(Path p) {
    paths_.push_back(std::move(p));
    return paths_.size() - 1;
  }

  void brand(double content) {
    const json& brand = member(d_, "brand");
    const double logo_size = number(brand, "logo.size");
    const double gap = number(brand, "gap");
    const std::string name = text(brand, "name.text");
    const double weight = number(brand, "name.fontWeight");
    const SetText name_set = setter_.set(setter_.face_for(name, page_faces_), name, font_size_, weight,
                                         number(brand, "name.letterSpacing") * font_size_);
    const double version_size = number(brand, "version.fontSize");
    const SetText version_set = setter_.set(mono_face_, text(brand, "version.prefix") + version_, version_size, 400, 0);
    // The brand is a row as tall as its tallest part, centred in the bar; each part is
    // centred in the row.
    const double row = std::max({logo_size, line_height(font_size_, line_), line_height(version_size, line_)});
    const double row_top = (content - row) / 2;
    double x = number(d_, "bar.paddingLeft");
    logo(brand, snap(x), snap(row_top + (row - logo_size) / 2));
    x += logo_size + gap;
    const double name_top = row_top + (row - line_height(font_size_, line_)) / 2;
    add_text(name_set, x, baseline(name_top, font_size_, line_, name_set), false, ForSize::any, ForChoice::any,
             ink_of(text(brand, "name.colour")));
    x += name_set.width + gap;
    const double version_top = row_top + (row - line_height(version_size, line_)) / 2;
    add_text(version_set, x, baseline(version_top, version_size, line_, version_set), false, ForSize::any,
             ForChoice::any, ink_of(text(brand, "version.colour")));
  }

  void logo(const json& brand, double x, double y) {
    const json& logo = member(brand, "logo");
    const double scale = number(logo, "size") / number(logo, "viewBox");
    const std::string gradient_ref = "url(#" + text(logo, "gradient.id") + ")";
    for (const json& shape : member(logo, "shapes")) {
      Path path = scaled(shape_path(shape), scale);
      Mark m = mark_at(add_path(path), x, y, false);
      const std::string fill = text(shape[1], "fill");
      if (fill == gradient_ref) {
        // The page's gradient runs corner to corner of the shape's box.
        const Box b = bounds(path);
        m.gradient = true;
        m.colour = parse_colour(text(logo, "gradient.from"));
        m.colour_to = parse_colour(text(logo, "gradient.to"));
        m.gx0 = b.x0;
        m.gy0 = b.y0;
        m.gx1 = b.x1;
        m.gy1 = b.y1;
      } else {
        m.colour = parse_colour(fill);
        if (shape[1].contains("opacity")) m.colour.a *= number(shape[1], "opacity");
      }
      marks_.push_back(m);
    }
  }

  // A run of letters, its pen starting at (x, baseline).
  void add_text(const SetText& t, double x, double baseline, bool right, ForSize size, ForChoice choice, Ink ink) {
    Path path;
    double pen = x;
    for (const Glyph& g : t.glyphs) {
      const double origin = setter_.quarter_pixels() ? nearest(pen, 4) : pen;
      for (Step step : g.outline) {
        const int points = step.op == 'C' ? 3 : step.op == 'Z' ? 0 : 1;
        for (int k = 0; k < points; ++k) {
          step.c[2 * k] += origin + g.dx;
          step.c[2 * k + 1] += g.dy;
        }
        path.push_back(step);
      }
      pen += g.advance;
    }
    Mark m = mark_at(add_path(std::move(path)), 0, baseline, right, size, choice, ink);
    m.text = true;
    marks_.push_back(m);
  }

  // A line icon of the description, `size` pixels square, its box's corner at (x, y).
  void add_icon(const std::string& name, double size, double x, double y, ForSize for_size, ForChoice choice, Ink ink) {
    const json& icons = member(d_, "icons");
    const double scale = size / number(icons, "viewBox");
    Path path;
    for (const json& shape : member(icons, "shapes." + name)) {
      Path part = shape_path(shape);
      path.insert(path.end(), part.begin(), part.end());
    }
    Mark m = mark_at(add_path(scaled(std::move(path), scale)), snap(x), snap(y), true, for_size, choice, ink);
    m.stroke = number(icons, "strokeWidth") * scale;
    marks_.push_back(m);
  }

  // Everything right of the spacer, its x counted from the bar's right edge: the window
  // buttons at the edge, and the action buttons before them.
  void right_side(double content, ForSize size) {
    const json& win = member(d_, "windowButtons");
    const double width = number(win, "width");
    const Ink win_ink = ink_of(text(win, "colour"));
    std::vector<std::string> buttons{"minimize"};
    if (size == ForSize::resizable) buttons.push_back("maximize");
    buttons.push_back("close");
    double x = -width * static_cast<double>(buttons.size());
    const double window_left = x;
    for (const std::string& b : buttons) {
      const double icon = number(win, b + ".iconSize");
      add_icon(text(win, b + ".icon"), icon, x + (width - icon) / 2, std::floor((content - icon) / 2), size,
               ForChoice::any, win_ink);
      x += width;
    }

    const json& actions = member(d_, "actions");
    const json& button = member(actions, "button");
    const double height = number(button, "height");
    const double border = number(button, "border");
    const double pad = number(button, "paddingX");
    const double gap = number(button, "gap");
    const double icon = number(button, "iconSize");
    const Ink ink = ink_of(text(button, "colour"));
    const double top = (content - height) / 2 + border;  // the button's content box
    const double inner = height - 2 * border;
    // The icon and the label form a row, centred in the button on a whole pixel; each is
    // centred in the row.
    const double row = std::max(icon, line_height(font_size_, line_));
    const double row_top = top + std::floor((inner - row) / 2);
    const double label_top = row_top + (row - line_height(font_size_, line_)) / 2;
    const double icon_top = row_top + (row - icon) / 2;

    // Right to left: the theme button, the console, the downloads.
    double right = window_left - number(win, "marginLeft") - number(d_, "bar.gap");
    struct Choice {
      const char* key;
      ForChoice choice;
    };
    const Choice choices[] = {{"dark", ForChoice::dark}, {"light", ForChoice::light}, {"system", ForChoice::system}};
    // The theme's label keeps the width of the widest of its three texts (a whole pixel
    // more than it, rounded up), its text centred in it.
    std::map<std::string, SetText> theme_labels;
    double widest = 0;
    for (const Choice& c : choices) {
      const std::string label = text(actions, std::string("theme.") + c.key + ".label");
      theme_labels.emplace(c.key, setter_.set(setter_.face_for(label, page_faces_), label, font_size_, 400, 0));
      widest = std::max(widest, theme_labels.at(c.key).width);
    }
    const double label_box = std::ceil(widest) + 1;
    double left = right - (2 * border + 2 * pad + icon + gap + label_box);
    for (const Choice& c : choices) {
      const std::string at = std::string("theme.") + c.key;
      add_icon(text(actions, at + ".icon"), icon, left + border + pad, icon_top, size, c.choice, ink);
      const SetText& t = theme_labels.at(c.key);
      const double label_x = left + border + pad + icon + gap + (label_box - t.width) / 2;
      add_text(t, label_x, baseline(label_top, font_size_, line_, t), true, size, c.choice, ink);
    }
    right = left - number(actions, "gap");
    for (const char* key : {"console", "downloads"}) {
      const std::string label = text(actions, std::string(key) + ".label");
      const SetText t = setter_.set(setter_.face_for(label, page_faces_), label, font_size_, 400, 0);
      left = right - (2 * border + 2 * pad + icon + gap + t.width);
      add_icon(text(actions, std::string(key) + ".icon"), icon, left + border + pad, icon_top, size, ForChoice::any,
               ink);
      add_text(t, left + border + pad + icon + gap, baseline(label_top, font_size_, line_, t), true, size,
               ForChoice::any, ink);
      right = left - number(actions, "gap");
    }
  }

  const json& d_;
  std::string version_;
  Typesetter setter_;
  std::size_t page_faces_ = 0;
  std::size_t mono_face_ = 0;
  double font_size_ = 0;
  double line_ = 0;
  std::vector<Path> paths_;
  std::vector<Mark> marks_;
};

std::string num(double v) {
  char b[32];
  std::snprintf(b, sizeof b, "%.4ff", v);
  return b;
}

std::string colour_text(const Rgba& c) {
  return "{" + num(c.r) + ", " + num(c.g) + ", " + num(c.b) + ", " + num(c.a) + "}";
}

// The names of the look's enumerators in the generated code, in their order.
constexpr const char* kInkNames[] = {"Ink::own", "Ink::text", "Ink::muted", "Ink::faint"};
constexpr const char* kSizeNames[] = {"ForSize::any", "ForSize::fixed", "ForSize::resizable"};
constexpr const char* kChoiceNames[] = {"ForChoice::any", "ForChoice::dark", "ForChoice::light", "ForChoice::system"};

template <class Enum, std::size_t N>
const char* name_of(Enum value, const char* const (&names)[N]) {
  return names[static_cast<std::size_t>(value)];
}

// The theme's colours the window draws with, from the description's palette.
std::string palette_text(const json& d, int theme) {
  const auto colour = [&](const std::string& name) {
    const json& pair = member(d, "palette." + name);
    if (!pair.is_array() || pair.size() != 2 || !pair[theme].is_string())
      fail("palette." + name + " is not [light, dark]");
    return colour_text(parse_colour(pair[theme].get<std::string>()));
  };
  return "{" + colour(text(d, "bar.pageBackground")) + ", " + colour(text(d, "bar.background")) + ", " +
         colour(text(d, "bar.borderColour")) + ", " + colour("text") + ", " + colour("text-muted") + ", " +
         colour("text-faint") + "}";
}

void Bar::write(const std::string& out_file, const std::string& source) const {
  std::string out = "// Generated by title_bar_look from " + source +
                    "; do not edit.\n#include \"shell/title_bar_look.h\"\n\nnamespace vexa::shell {\nnamespace {\n\n"
                    "constexpr OutlineStep kSteps[] = {\n";
  std::vector<std::size_t> first;
  std::size_t n = 0;
  char line[256];
  for (const Path& path : paths_) {
    first.push_back(n);
    for (const Step& s : path) {
      std::snprintf(line, sizeof line, "    {'%c', %.4ff, %.4ff, %.4ff, %.4ff, %.4ff, %.4ff},\n", s.op, s.c[0], s.c[1],
                    s.c[2], s.c[3], s.c[4], s.c[5]);
      out += line;
    }
    n += path.size();
  }
  out += "};\n\nconstexpr StripMark kMarks[] = {\n";
  for (const Mark& m : marks_) {
    out += "    {" + std::to_string(first[m.path]) + ", " + std::to_string(paths_[m.path].size()) + ", " + num(m.x) +
           ", " + num(m.y) + ", " + (m.right ? "Anchor::right" : "Anchor::left") + ", " + name_of(m.size, kSizeNames) +
           ", " + name_of(m.choice, kChoiceNames) + ", " + name_of(m.ink, kInkNames) + ", " +
           (m.text ? "true" : "false") + ", " + num(m.stroke) + ", " + colour_text(m.colour) + ", " +
           (m.gradient ? "true" : "false") + ", " + colour_text(m.colour_to) + ", " + num(m.gx0) + ", " + num(m.gy0) +
           ", " + num(m.gx1) + ", " + num(m.gy1) + "},\n";
  }
  out += "};\n\n}  // namespace\n\nconst TitleBarLook& title_bar_look() {\n  static constexpr TitleBarLook look{" +
         num(number(d_, "bar.height")) + ", " + num(number(d_, "bar.borderBottom")) + ", " + palette_text(d_, 0) +
         ", " + palette_text(d_, 1) + ", kSteps, kMarks};\n  return look;\n}\n\n}  // namespace vexa::shell\n";
  std::FILE* file = std::fopen(out_file.c_str(), "wb");
  if (!file) fail("the output cannot be written");
  const bool written = std::fwrite(out.data(), 1, out.size(), file) == out.size();
  if (std::fclose(file) != 0 || !written) fail("the output cannot be written");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5) {
    std::fprintf(stderr, "usage: title_bar_look <title-bar.json> <version> <out.cpp> <typeface>...\n");
    return 2;
  }
  std::ifstream in(argv[1]);
  if (!in.is_open()) fail(std::string("the description ") + argv[1] + " cannot be opened");
  const json description = json::parse(in, nullptr, false);
  if (description.is_discarded()) fail(std::string("the description ") + argv[1] + " is not JSON");
  Bar bar(description, argv[2], std::vector<std::string>(argv + 4, argv + argc));
  bar.lay_out();
  bar.write(argv[3], argv[1]);
  // Gives back fontconfig's configuration, so that a build under the leak checker passes.
  FcFini();
  return 0;
}
