// Build tool: sets the launcher's name in the page's typeface as its title bar does
// (13 px, weight 650, letter spacing 0.01em, no kerning) and writes the outline as the
// C++ table behind brand_name_outline().
// Usage: brand_outline <font (woff2 or ttf)> <out.cpp>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_MULTIPLE_MASTERS_H
#include FT_OUTLINE_H
#include <hb-ft.h>
#include <hb.h>

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr std::string_view kName = "VexaLauncher";
constexpr double kFontPx = 13;
constexpr double kFontWeight = 650;
constexpr double kLetterSpacingEm = 0.01;
// The face is set this many times larger and scaled back, so that FreeType's 1/64-pixel
// grid costs the small title nothing.
constexpr double kOversize = 64;

struct Step {
  char op;
  double c[6];
};

struct Walk {
  std::vector<Step> steps;
  double pen_x = 0;   // the glyph's origin, in CSS pixels
  double last_x = 0;  // the current point, in CSS pixels
  double last_y = 0;
  bool open = false;

  // FreeType's units (1/64 pixel of the oversized face, y up) to CSS pixels (y down).
  double x(FT_Pos v) const { return pen_x + static_cast<double>(v) / 64 / kOversize; }
  static double y(FT_Pos v) { return -static_cast<double>(v) / 64 / kOversize; }
};

Walk& walk_of(void* user) { return *static_cast<Walk*>(user); }

int move_to(const FT_Vector* to, void* user) {
  Walk& w = walk_of(user);
  if (w.open) w.steps.push_back({'Z', {}});
  w.last_x = w.x(to->x);
  w.last_y = Walk::y(to->y);
  w.steps.push_back({'M', {w.last_x, w.last_y}});
  w.open = true;
  return 0;
}

int line_to(const FT_Vector* to, void* user) {
  Walk& w = walk_of(user);
  w.last_x = w.x(to->x);
  w.last_y = Walk::y(to->y);
  w.steps.push_back({'L', {w.last_x, w.last_y}});
  return 0;
}

int cubic_to(const FT_Vector* a, const FT_Vector* b, const FT_Vector* to, void* user) {
  Walk& w = walk_of(user);
  w.last_x = w.x(to->x);
  w.last_y = Walk::y(to->y);
  w.steps.push_back({'C', {w.x(a->x), Walk::y(a->y), w.x(b->x), Walk::y(b->y), w.last_x, w.last_y}});
  return 0;
}

// A quadratic piece as the cubic that draws the same curve.
int conic_to(const FT_Vector* control, const FT_Vector* to, void* user) {
  Walk& w = walk_of(user);
  const double qx = w.x(control->x), qy = Walk::y(control->y);
  const double ex = w.x(to->x), ey = Walk::y(to->y);
  const double c1x = w.last_x + 2.0 / 3 * (qx - w.last_x), c1y = w.last_y + 2.0 / 3 * (qy - w.last_y);
  const double c2x = ex + 2.0 / 3 * (qx - ex), c2y = ey + 2.0 / 3 * (qy - ey);
  w.last_x = ex;
  w.last_y = ey;
  w.steps.push_back({'C', {c1x, c1y, c2x, c2y, ex, ey}});
  return 0;
}

int fail(const char* what) {
  std::fprintf(stderr, "brand_outline: %s\n", what);
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: brand_outline <font> <out.cpp>\n");
    return 2;
  }
  FT_Library library = nullptr;
  FT_Face face = nullptr;
  if (FT_Init_FreeType(&library) != 0) return fail("FreeType did not start");
  if (FT_New_Face(library, argv[1], 0, &face) != 0) return fail("the typeface cannot be read");
  FT_MM_Var* axes = nullptr;
  if (FT_Get_MM_Var(face, &axes) != 0) return fail("the typeface has no weight axis");
  std::vector<FT_Fixed> coords(axes->num_axis);
  for (FT_UInt i = 0; i < axes->num_axis; ++i) {
    coords[i] = axes->axis[i].tag == FT_MAKE_TAG('w', 'g', 'h', 't') ? static_cast<FT_Fixed>(kFontWeight * 65536)
                                                                     : axes->axis[i].def;
  }
  FT_Set_Var_Design_Coordinates(face, axes->num_axis, coords.data());
  FT_Done_MM_Var(library, axes);
  FT_Set_Char_Size(face, 0, static_cast<FT_F26Dot6>(kFontPx * kOversize * 64), 72, 72);

  hb_font_t* font = hb_ft_font_create_referenced(face);
  hb_ft_font_set_load_flags(font, FT_LOAD_NO_HINTING);
  hb_buffer_t* buffer = hb_buffer_create();
  hb_buffer_add_utf8(buffer, kName.data(), static_cast<int>(kName.size()), 0, -1);
  hb_buffer_guess_segment_properties(buffer);
  // With letter spacing the web view sets the title without kerning.
  hb_feature_t no_kerning{};
  hb_feature_from_string("kern=0", -1, &no_kerning);
  hb_shape(font, buffer, &no_kerning, 1);
  unsigned count = 0;
  const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buffer, &count);
  const hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buffer, &count);

  const FT_Outline_Funcs funcs{move_to, line_to, conic_to, cubic_to, 0, 0};
  Walk walk;
  double pen = 0;
  for (unsigned i = 0; i < count; ++i) {
    if (FT_Load_Glyph(face, info[i].codepoint, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) != 0 ||
        face->glyph->format != FT_GLYPH_FORMAT_OUTLINE) {
      return fail("a glyph of the name has no outline");
    }
    walk.pen_x = pen + pos[i].x_offset / 64.0 / kOversize;
    FT_Outline_Translate(&face->glyph->outline, 0, pos[i].y_offset);
    if (FT_Outline_Decompose(&face->glyph->outline, &funcs, &walk) != 0) return fail("a glyph cannot be read");
    if (walk.open) walk.steps.push_back({'Z', {}});
    walk.open = false;
    pen += pos[i].x_advance / 64.0 / kOversize + kLetterSpacingEm * kFontPx;
  }
  hb_buffer_destroy(buffer);
  hb_font_destroy(font);
  FT_Done_FreeType(library);

  std::string out = std::string("// Generated by brand_outline from ") + argv[1] +
                    "; do not edit.\n#include \"shell/brand_outline.h\"\n\nnamespace vexa::shell {\nnamespace {\n"
                    "constexpr OutlineStep kSteps[] = {\n";
  char line[256];
  for (const Step& s : walk.steps) {
    std::snprintf(line, sizeof line, "    {'%c', %.4ff, %.4ff, %.4ff, %.4ff, %.4ff, %.4ff},\n", s.op, s.c[0], s.c[1],
                  s.c[2], s.c[3], s.c[4], s.c[5]);
    out += line;
  }
  out +=
      "};\n}  // namespace\n\nstd::span<const OutlineStep> brand_name_outline() { return kSteps; }\n\n"
      "}  // namespace vexa::shell\n";
  std::FILE* file = std::fopen(argv[2], "wb");
  if (!file) return fail("the output cannot be written");
  const bool written = std::fwrite(out.data(), 1, out.size(), file) == out.size();
  if (std::fclose(file) != 0 || !written) return fail("the output cannot be written");
  return 0;
}
