/*
 * Builds BGRA frames in memory from constants, fixed seeds and, for the mosaic, photos read from
 * disk. Every builder starts from an opaque white image and writes 0xRRGGBB colours through one
 * pixel writer that leaves alpha alone. The mosaic copies crops, the flat art looks up a list of
 * shapes at sample points, and the interface paints boxes and strokes over one another, later
 * calls covering earlier ones. Within a frame the random draws share one sequence, so adding,
 * removing or reordering a draw changes what is drawn after it.
 */
#include "bench/frame_kinds.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace kest::bench {
namespace {

// A fixed sequence (xorshift32): the same frames on every machine.
class Sequence {
 public:
  // The seed must not be zero: shifts and xors turn zero into zero, and the sequence would repeat
  // it for good. From a non-zero state the three steps never reach zero.
  explicit Sequence(uint32_t seed) : state_(seed) {}
  uint32_t Next() {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 17;
    state_ ^= state_ << 5;
    return state_;
  }
  // In [0, bound).
  uint32_t Below(uint32_t bound) { return Next() % bound; }

 private:
  uint32_t state_;
};

imageio::BgraImage Blank(uint32_t width, uint32_t height) {
  imageio::BgraImage image;
  image.width = width;
  image.height = height;
  // Sets alpha to opaque along with the colours. The product starts from a size_t so that it is
  // not computed in 32 bits.
  image.pixels.assign(std::size_t{4} * width * height, 0xFF);
  return image;
}

// Stores the low byte first: 0x2B2233 becomes the bytes 33, 22, 2B. There is no bounds check, so x
// and y must already be within the image.
void Put(imageio::BgraImage& image, uint32_t x, uint32_t y, uint32_t colour) {
  uint8_t* p = &image.pixels[4 * (std::size_t{y} * image.width + x)];
  p[0] = static_cast<uint8_t>(colour);
  p[1] = static_cast<uint8_t>(colour >> 8);
  p[2] = static_cast<uint8_t>(colour >> 16);
}

uint32_t Get(const imageio::BgraImage& image, uint32_t x, uint32_t y) {
  const uint8_t* p = &image.pixels[4 * (std::size_t{y} * image.width + x)];
  return static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[1]) << 8 | p[0];
}

// `from` moved toward `to` by weight/total, per channel, rounded.
uint32_t Mix(uint32_t from, uint32_t to, uint32_t weight, uint32_t total) {
  // The weight must not exceed the total, or the unsigned subtraction wraps, and the total must
  // not be zero. Adding half the total before dividing rounds to nearest: 0 toward 255 by 8/16
  // gives (2040 + 8) / 16 = 128.
  uint32_t out = 0;
  for (int shift = 0; shift < 24; shift += 8) {
    const uint32_t a = from >> shift & 0xFF;
    const uint32_t b = to >> shift & 0xFF;
    out |= (a * (total - weight) + b * weight + total / 2) / total << shift;
  }
  return out;
}

constexpr int kSamples = 4;      // a side: 16 samples a pixel for strokes
constexpr int kFlatSamples = 8;  // and 64 for the flat art's shapes

// ---- the mosaic ----

imageio::BgraImage LoadPhoto(const std::string& path) {
  imageio::BgraImage image;
  std::string error;
  if (!imageio::LoadImageFile(path, &image, &error)) {
    std::fprintf(stderr, "kest_bench: %s\n", error.c_str());
    std::exit(1);
  }
  return image;
}

// ---- flat art: shapes in a 1920 x 1080 design, drawn back to front ----

struct Point {
  double x, y;
};

enum class ShapeType { kEllipse, kBox, kTriangle };

// A box needs a <= c and b <= d, while a triangle may list its points in either direction.
// Ellipses and boxes leave e and f at zero.
struct Shape {
  ShapeType type;
  double a, b, c, d, e, f;  // ellipse: centre, radii; box: corners; triangle: three points
  uint32_t colour;
};

constexpr uint32_t kOutline = 0x2B2233;
constexpr double kOutlineWidth = 6;

// Whether `p` lies in the shape grown by `grow` design units.
bool Inside(const Shape& s, Point p, double grow) {
  switch (s.type) {
    case ShapeType::kEllipse: {
      const double dx = (p.x - s.a) / (s.c + grow);
      const double dy = (p.y - s.b) / (s.d + grow);
      return dx * dx + dy * dy <= 1.0;
    }
    case ShapeType::kBox:
      return p.x >= s.a - grow && p.x <= s.c + grow && p.y >= s.b - grow && p.y <= s.d + grow;
    case ShapeType::kTriangle: {
      const Point v[3] = {{s.a, s.b}, {s.c, s.d}, {s.e, s.f}};
      // Twice the signed area, whose sign tells which way the points run. The roof gives 225 * 0 -
      // (-200) * 450 = 90000, so its inner side is positive.
      const double area = (v[1].x - v[0].x) * (v[2].y - v[0].y) - (v[1].y - v[0].y) * (v[2].x - v[0].x);
      for (int i = 0; i < 3; ++i) {
        const Point from = v[i];
        const Point to = v[(i + 1) % 3];
        const double length = std::hypot(to.x - from.x, to.y - from.y);
        // The cross product over the edge's length is the distance from the edge's line in design
        // units, so it compares directly with `grow`. The flip below makes inside positive for
        // either direction of the points.
        double side = ((to.x - from.x) * (p.y - from.y) - (to.y - from.y) * (p.x - from.x)) / length;
        if (area < 0) side = -side;
        if (side < -grow) return false;
      }
      return true;
    }
  }
  return false;
}

const std::vector<Shape>& Landscape() {
  // Built on the first call and then shared, since LandscapeAt walks the list for every sample.
  static const std::vector<Shape> shapes = [] {
    std::vector<Shape> s;
    const auto ellipse = [&](double x, double y, double rx, double ry, uint32_t colour) {
      s.push_back({ShapeType::kEllipse, x, y, rx, ry, 0, 0, colour});
    };
    const auto box = [&](double x0, double y0, double x1, double y1, uint32_t colour) {
      s.push_back({ShapeType::kBox, x0, y0, x1, y1, 0, 0, colour});
    };
    ellipse(1550, 230, 130, 130, 0xFFC83D);  // sun
    ellipse(1550, 230, 80, 80, 0xFFE27A);
    for (const double x : {330.0, 1050.0}) {  // clouds
      ellipse(x, 210, 85, 60, 0xFFFFFF);
      ellipse(x + 90, 180, 100, 80, 0xFFFFFF);
      ellipse(x + 190, 215, 80, 55, 0xFFFFFF);
    }
    ellipse(500, 1180, 1000, 480, 0x7CC35A);   // far hill
    ellipse(1650, 1250, 1000, 520, 0x4E9A3E);  // near hill
    box(640, 560, 1010, 880, 0xE25B45);        // house
    s.push_back({ShapeType::kTriangle, 600, 580, 825, 380, 1050, 580, 0x8A4B2A});
    box(780, 720, 870, 880, 0x5A3A22);  // door
    box(670, 620, 750, 690, 0xFFF1A8);  // windows
    box(900, 620, 980, 690, 0xFFF1A8);
    box(1320, 650, 1370, 900, 0x6B4428);  // trunk
    ellipse(1345, 560, 150, 140, 0x2F7D32);
    ellipse(1300, 600, 40, 30, 0x3F9A43);
    box(0, 930, 1920, 1080, 0xC9A66B);  // path
    ellipse(960, 1080, 260, 120, 0xB08850);
    return s;
  }();
  return shapes;
}

uint32_t LandscapeAt(Point p) {
  uint32_t colour = 0x8ED1F2;  // sky
  for (const Shape& shape : Landscape()) {
    // Later shapes overwrite earlier ones, so the walk cannot stop at the first hit. At (1550, 95)
    // the sun misses with its radius of 130 but hits with 136, and no later shape reaches the
    // point, so the outline's colour stays.
    if (Inside(shape, p, 0)) {
      colour = shape.colour;
    } else if (Inside(shape, p, kOutlineWidth)) {
      colour = kOutline;
    }
  }
  return colour;
}

// ---- the interface ----

class Canvas {
 public:
  explicit Canvas(imageio::BgraImage& image) : image_(image) {}

  void Fill(int x0, int y0, int x1, int y1, uint32_t colour) {
    Gradient(x0, y0, x1, y1, colour, colour, false);
  }

  // From `top` to `bottom` down the box (or left to right when `across`).
  void Gradient(int x0, int y0, int x1, int y1, uint32_t top, uint32_t bottom, bool across) {
    // Boxes are half-open, and clipping comes before the span is measured: a box cut by the
    // image's edge still runs through the whole ramp on its visible part. An empty box draws
    // nothing.
    x0 = std::max(x0, 0);
    y0 = std::max(y0, 0);
    x1 = std::min(x1, static_cast<int>(image_.width));
    y1 = std::min(y1, static_cast<int>(image_.height));
    // One less than the number of rows or columns, so the last one gets exactly the end colour: 44
    // rows give a span of 43 and weights 0 to 43. The minimum of 1 keeps a box one pixel deep from
    // dividing by zero.
    const int span = std::max(across ? x1 - x0 - 1 : y1 - y0 - 1, 1);
    for (int y = y0; y < y1; ++y) {
      for (int x = x0; x < x1; ++x) {
        const int at = across ? x - x0 : y - y0;
        Put(image_, x, y, Mix(top, bottom, static_cast<uint32_t>(at), static_cast<uint32_t>(span)));
      }
    }
  }

  void Frame(int x0, int y0, int x1, int y1, uint32_t colour) {
    Fill(x0, y0, x1, y0 + 1, colour);
    Fill(x0, y1 - 1, x1, y1, colour);
    Fill(x0, y0, x0 + 1, y1, colour);
    Fill(x1 - 1, y0, x1, y1, colour);
  }

  // A stroke from (ax, ay) to (bx, by), `width` pixels wide, blended over
  // what is there by the share of each pixel's samples it covers.
  void Stroke(double ax, double ay, double bx, double by, double width, uint32_t colour) {
    const int x0 = std::max(static_cast<int>(std::floor(std::min(ax, bx) - width)), 0);
    const int x1 =
        std::min(static_cast<int>(std::ceil(std::max(ax, bx) + width)), static_cast<int>(image_.width));
    const int y0 = std::max(static_cast<int>(std::floor(std::min(ay, by) - width)), 0);
    const int y1 =
        std::min(static_cast<int>(std::ceil(std::max(ay, by) + width)), static_cast<int>(image_.height));
    const double dx = bx - ax;
    const double dy = by - ay;
    // The minimum lets a stroke whose ends coincide come out as a dot instead of dividing by zero.
    const double length2 = std::max(dx * dx + dy * dy, 1e-9);
    for (int y = y0; y < y1; ++y) {
      for (int x = x0; x < x1; ++x) {
        uint32_t covered = 0;
        for (int sy = 0; sy < kSamples; ++sy) {
          for (int sx = 0; sx < kSamples; ++sx) {
            const double px = x + (sx + 0.5) / kSamples;
            const double py = y + (sy + 0.5) / kSamples;
            // The sample's projection onto the stroke, held between its ends, so the nearest point
            // never leaves the segment and the ends come out round.
            const double t = std::clamp(((px - ax) * dx + (py - ay) * dy) / length2, 0.0, 1.0);
            const double ex = px - (ax + t * dx);
            const double ey = py - (ay + t * dy);
            covered += ex * ex + ey * ey <= width * width / 4;
          }
        }
        // With 4 of 16 samples covered, black over a channel of 255 gives (255 * 12 + 8) / 16 =
        // 191. Where strokes overlap, the later one blends over the earlier result.
        if (covered != 0) Put(image_, x, y, Mix(Get(image_, x, y), colour, covered, kSamples * kSamples));
      }
    }
  }

  // Words of glyph-like strokes on lines `line` pixels apart, filling the
  // box, `size` pixels a glyph's height.
  void Text(Sequence& seq, int x0, int y0, int x1, int y1, int size, int line, uint32_t colour) {
    // A glyph's strokes on a grid of 4 x 8 units: stems, bars, diagonals.
    static const double kStrokes[][4] = {{0, 0, 0, 8}, {4, 0, 4, 8}, {0, 3, 0, 8}, {4, 3, 4, 8},
                                         {0, 8, 4, 8}, {0, 3, 4, 3}, {0, 5, 4, 5}, {0, 8, 4, 3},
                                         {0, 3, 4, 8}, {2, 0, 2, 8}, {0, 0, 4, 0}, {2, 3, 2, 10}};
    // A glyph is 8 units high and 4 wide, with 2 more before the next: size 24 gives a unit of 3
    // and an advance of 18. One stroke reaches down to 10 units, below the nominal height.
    const double unit = size / 8.0;
    const double advance = unit * 6;
    for (int y = y0; y + size <= y1; y += line) {
      double x = x0 + seq.Below(3) * advance;
      while (true) {
        // Words have 2 to 9 glyphs. The length is drawn before the fit is known, so a word that is
        // too long ends the line but has still used up a number.
        const int letters = 2 + static_cast<int>(seq.Below(8));
        if (x + letters * advance > x1) break;
        for (int k = 0; k < letters; ++k, x += advance) {
          const int strokes = 2 + static_cast<int>(seq.Below(2));
          for (int i = 0; i < strokes; ++i) {
            const double* s = kStrokes[seq.Below(sizeof kStrokes / sizeof kStrokes[0])];
            Stroke(x + s[0] * unit, y + s[1] * unit, x + s[2] * unit, y + s[3] * unit, unit * 1.1, colour);
          }
        }
        x += advance;  // the space
      }
    }
  }

 private:
  imageio::BgraImage& image_;
};

}  // namespace

imageio::BgraImage MosaicFrame(const std::string& assets, uint32_t width, uint32_t height) {
  // Loaded on the first call; later calls reuse these photos whatever folder they pass.
  static const std::vector<imageio::BgraImage> photos = [&] {
    std::vector<imageio::BgraImage> loaded;
    for (const char* name :
         {"astronaut.png", "chelsea.png", "coffee.png", "hubble_deep_field.png", "rocket.png"}) {
      loaded.push_back(LoadPhoto(assets + "/" + name));
    }
    return loaded;
  }();
  constexpr uint32_t kTileWidth = 320;
  constexpr uint32_t kTileHeight = 240;
  imageio::BgraImage frame = Blank(width, height);
  Sequence seq(0x9E3779B9u);
  for (uint32_t ty = 0; ty < height; ty += kTileHeight) {
    for (uint32_t tx = 0; tx < width; tx += kTileWidth) {
      const imageio::BgraImage& photo = photos[seq.Below(static_cast<uint32_t>(photos.size()))];
      // A photo must be at least one tile wide and high, or the unsigned bound is wrong. One 512
      // pixels wide gives a left edge from 0 to 192.
      const uint32_t left = seq.Below(photo.width - kTileWidth + 1);
      const uint32_t top = seq.Below(photo.height - kTileHeight + 1);
      for (uint32_t y = ty; y < std::min(ty + kTileHeight, height); ++y) {
        for (uint32_t x = tx; x < std::min(tx + kTileWidth, width); ++x) {
          Put(frame, x, y, Get(photo, left + x - tx, top + y - ty));
        }
      }
    }
  }
  return frame;
}

imageio::BgraImage FlatArtFrame(uint32_t width, uint32_t height) {
  imageio::BgraImage frame = Blank(width, height);
  const double scale_x = 1920.0 / width;
  const double scale_y = 1080.0 / height;
  const auto at = [&](uint32_t x, uint32_t y, double fx, double fy) {
    return LandscapeAt({(x + fx) * scale_x, (y + fy) * scale_y});
  };
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x) {
      // Inside a shape (the corners and the centre agree: the shapes and
      // outlines are wider than a pixel) one colour; on an edge, the mean.
      const uint32_t centre = at(x, y, 0.5, 0.5);
      if (at(x, y, 0, 0) == centre && at(x, y, 1, 0) == centre && at(x, y, 0, 1) == centre &&
          at(x, y, 1, 1) == centre) {
        Put(frame, x, y, centre);
        continue;
      }
      uint32_t sums[3] = {0, 0, 0};
      for (int sy = 0; sy < kFlatSamples; ++sy) {
        for (int sx = 0; sx < kFlatSamples; ++sx) {
          const uint32_t colour = at(x, y, (sx + 0.5) / kFlatSamples, (sy + 0.5) / kFlatSamples);
          for (int i = 0; i < 3; ++i) sums[i] += colour >> (8 * i) & 0xFF;
        }
      }
      constexpr uint32_t n = kFlatSamples * kFlatSamples;
      Put(frame, x, y, (sums[2] + n / 2) / n << 16 | (sums[1] + n / 2) / n << 8 | (sums[0] + n / 2) / n);
    }
  }
  return frame;
}

imageio::BgraImage InterfaceFrame(uint32_t width, uint32_t height) {
  imageio::BgraImage frame = Blank(width, height);
  Canvas canvas(frame);
  Sequence seq(0x2545F491u);
  const int w = static_cast<int>(width);
  const int h = static_cast<int>(height);
  canvas.Gradient(0, 0, w, h, 0x1E3C72, 0x2A8C8C, false);  // desktop
  // The margins follow the frame's size, while bars, buttons and glyphs are fixed in pixels. At
  // 1920 x 1080 the window runs from (80, 60) to (1840, 1020).
  const int left = w / 24, top = h / 18, right = w - w / 24, bottom = h - h / 18;
  canvas.Fill(left, top, right, bottom, 0xF4F5F7);  // window
  canvas.Frame(left - 1, top - 1, right + 1, bottom + 1, 0x11223A);
  canvas.Gradient(left, top, right, top + 36, 0x2D5DA8, 0x4F8FE0, true);  // title bar
  canvas.Text(seq, left + 16, top + 11, left + 360, top + 30, 14, 20, 0xFFFFFF);
  for (int i = 0; i < 3; ++i)
    canvas.Fill(right - 40 - 36 * i, top + 10, right - 22 - 36 * i, top + 26, 0xE8EEF8);
  canvas.Gradient(left, top + 36, right, top + 80, 0xFDFDFE, 0xE2E5EA, false);  // toolbar
  for (int i = 0; i < 8; ++i) {
    const int bx = left + 12 + i * 110;
    canvas.Gradient(bx, top + 44, bx + 100, top + 72, 0xFFFFFF, 0xD8DCE3, false);
    canvas.Frame(bx, top + 44, bx + 100, top + 72, 0xA0A7B4);
    canvas.Text(seq, bx + 12, top + 52, bx + 92, top + 66, 12, 20, 0x303845);
  }
  const int side = left + w / 6;
  canvas.Fill(left, top + 80, side, bottom, 0xE6E9EE);  // sidebar
  canvas.Fill(left, top + 80 + 5 * 28, side, top + 80 + 6 * 28, 0xC9DFFF);
  canvas.Text(seq, left + 20, top + 88, side - 12, bottom - 12, 13, 28, 0x2B2F36);
  canvas.Fill(side, top + 80, side + 1, bottom, 0xC2C7D0);
  // Content: a heading, paragraphs, and a row of coloured cards.
  canvas.Text(seq, side + 40, top + 110, right - 300, top + 140, 24, 40, 0x111111);
  canvas.Text(seq, side + 40, top + 160, right - 40, top + 160 + (bottom - top) / 3, 13, 22, 0x333333);
  const uint32_t cards[] = {0xFFB74D, 0x4DB6AC, 0x9575CD, 0xE57373};
  const int card_top = top + 200 + (bottom - top) / 3;
  // Four cards, three gaps of 24 and a margin of 40 at either side: at 1920 wide, (1840 - 400 - 80
  // - 72) / 4 = 322, and the last card ends at 1800.
  const int card_width = (right - side - 80 - 3 * 24) / 4;
  for (int i = 0; i < 4; ++i) {
    const int cx = side + 40 + i * (card_width + 24);
    canvas.Fill(cx, card_top, cx + card_width, card_top + 180, cards[i]);
    canvas.Fill(cx, card_top + 180, cx + card_width, card_top + 260, 0xFFFFFF);
    canvas.Frame(cx, card_top, cx + card_width, card_top + 260, 0xD0D4DA);
    canvas.Text(seq, cx + 16, card_top + 20, cx + card_width - 16, card_top + 60, 20, 30, 0xFFFFFF);
    canvas.Text(seq, cx + 16, card_top + 196, cx + card_width - 16, card_top + 250, 12, 20, 0x444444);
  }
  canvas.Text(seq, side + 40, card_top + 300, right - 40, bottom - 20, 13, 22, 0x333333);
  // Painted after the sidebar's text, which may run down to bottom - 12. At 1080 high the last
  // sidebar line starts at 988 and the bar at 992, so the bar covers that line's lower part.
  canvas.Gradient(left, bottom - 28, right, bottom, 0xE9ECF0, 0xD5D9E0, false);  // status bar
  canvas.Text(seq, left + 16, bottom - 21, left + 600, bottom - 6, 12, 20, 0x4A4F57);
  return frame;
}

}  // namespace kest::bench
