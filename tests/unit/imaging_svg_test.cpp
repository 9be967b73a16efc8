// SVG documents as pictures: recognising them, rendering them safely, and the icons made from
// them. Every document is written by the test itself.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zlib.h>

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>

#include "glimmora/imaging/decode.h"
#include "glimmora/imaging/png.h"
#include "glimmora/imaging/svg.h"
#include "glimmora/imaging/svg_child.h"
#include "imaging_support.h"
#include "tests/support/hostile_svg.h"

namespace glimmora::imaging {
namespace {

using testing::pixel_at;
using testing::Rgba;
using testing::TempDir;
using testing::write_bytes;

void write_text(const std::filesystem::path& path, const std::string& text) {
  write_bytes(path, std::vector<std::uint8_t>(text.begin(), text.end()));
}

std::string gzip(const std::string& text) {
  z_stream z{};
  EXPECT_EQ(deflateInit2(&z, 9, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY), Z_OK);
  std::string out(deflateBound(&z, text.size()), '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  z.avail_in = static_cast<uInt>(text.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

std::string svg(int w, int h, const std::string& body, const std::string& extra_attributes = "") {
  return "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" "
         "width=\"" +
         std::to_string(w) + "\" height=\"" + std::to_string(h) + "\" " + extra_attributes + ">" +
         body + "</svg>\n";
}

// Runs `work` on a thread of its own and waits at most `bound` for it: a document that makes the
// renderer hang fails the test instead of stopping the suite (the thread is then left behind).
template <class T>
std::optional<T> within(std::chrono::seconds bound, std::function<T()> work) {
  auto task = std::make_shared<std::packaged_task<T()>>(std::move(work));
  std::future<T> result = task->get_future();
  std::thread([task] { (*task)(); }).detach();
  if (result.wait_for(bound) != std::future_status::ready) {
    return std::nullopt;
  }
  return result.get();
}

// What decoding a file ended with: its size, or the refusal's text.
struct Outcome {
  bool opened = false;
  Image image;
  std::string refusal;
};

Outcome open_within_bound(const std::filesystem::path& path) {
  const std::optional<Outcome> outcome =
      within<Outcome>(std::chrono::seconds(60), [path]() -> Outcome {
        try {
          return {true, decode_file(path.string()), ""};
        } catch (const ImagingError& e) {
          return {false, {}, e.what()};
        }
      });
  if (!outcome) {
    ADD_FAILURE() << path << " was still being decoded after 60 s";
    return {};
  }
  return *outcome;
}

bool near(const Rgba& a, const Rgba& b, int tolerance = 2) {
  for (int c = 0; c < 4; ++c) {
    if (std::abs(a[c] - b[c]) > tolerance) {
      return false;
    }
  }
  return true;
}

class ImagingSvg : public ::testing::Test {
 protected:
  void SetUp() override { init_imaging("unit_tests"); }
  TempDir dir;
};

TEST_F(ImagingSvg, RecognisesSvgDocumentsOnly) {
  const struct {
    std::string text;
    bool is_svg;
  } cases[] = {
      {"<svg xmlns=\"http://www.w3.org/2000/svg\"/>", true},
      {"\xef\xbb\xbf  \n<?xml version=\"1.0\"?>\n<!-- made by hand -->\n<svg>", true},
      {"<!DOCTYPE svg PUBLIC \"-//W3C//DTD SVG 1.1//EN\" [<!ENTITY a \"<b>\">]><svg>", true},
      {"<svg:svg xmlns:svg=\"http://www.w3.org/2000/svg\">", true},
      {"<svgx>", false},
      {"<html><svg></svg></html>", false},
      {"hello <svg>", false},
      {"<!-- never closed <svg>", false},
      {"", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(looks_like_svg(c.text), c.is_svg) << c.text;
  }
}

TEST_F(ImagingSvg, OpensPlainAndCompressedDocumentsAtTheWorkingSize) {
  const std::string disc = svg(100, 50,
                               "<rect width=\"100\" height=\"50\" fill=\"white\"/>"
                               "<circle cx=\"50\" cy=\"25\" r=\"20\" fill=\"#0000ff\"/>");
  const std::string logo =
      svg(64, 64, "<rect x=\"8\" y=\"8\" width=\"48\" height=\"48\" rx=\"6\" fill=\"#c01020\"/>");
  const struct {
    std::string name;
    std::string bytes;
    int width;
    int height;
    Rgba centre;
    Rgba corner;
  } cases[] = {
      {"disc.svg",
       disc,
       VECTOR_WORKING_SIDE,
       VECTOR_WORKING_SIDE / 2,
       {0, 0, 255, 255},
       {255, 255, 255, 255}},
      {"disc.svgz",
       gzip(disc),
       VECTOR_WORKING_SIDE,
       VECTOR_WORKING_SIDE / 2,
       {0, 0, 255, 255},
       {255, 255, 255, 255}},
      // Named as something else: the content decides, as for every format.
      {"logo.png",
       logo,
       VECTOR_WORKING_SIDE,
       VECTOR_WORKING_SIDE,
       {0xc0, 0x10, 0x20, 255},
       {0, 0, 0, 0}},
  };
  for (const auto& c : cases) {
    write_text(dir / c.name, c.bytes);
    const Picture picture = decode_picture((dir / c.name).string());
    EXPECT_EQ(picture.image.width(), c.width) << c.name;
    EXPECT_EQ(picture.image.height(), c.height) << c.name;
    ASSERT_TRUE(picture.vector.has_value()) << c.name;
    EXPECT_TRUE(near(pixel_at(picture.image, c.width / 2, c.height / 2), c.centre)) << c.name;
    EXPECT_TRUE(near(pixel_at(picture.image, 1, 1), c.corner)) << c.name;
    // The reduced decode for a first preview renders the vector small, not a scaled copy.
    const Image reduced = decode_file_reduced((dir / c.name).string(), 200);
    EXPECT_EQ(std::max(reduced.width(), reduced.height()), 200) << c.name;
  }
}

TEST_F(ImagingSvg, DocumentsThatCannotBeUsedAreRefusedClearly) {
  const std::string big_text(MAX_SVG_BYTES + 10, ' ');
  const struct {
    std::string name;
    std::string bytes;
    std::string refusal;
  } cases[] = {
      {"broken.svg", "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"10\"><rect",
       "The SVG document cannot be read"},
      {"broken.svgz", gzip(svg(10, 10, "")).substr(0, 20),
       "The compressed SVG file is damaged or incomplete."},
      {"not-svg.svgz", gzip("<html></html>"),
       "The file is not an image in a format that can be opened."},
      // Packed small, unpacked beyond the limit: refused while it is unpacked.
      {"bomb.svgz", gzip("<svg>" + big_text + "</svg>"),
       "The compressed SVG document is too large: it unpacks to more than 10 MB."},
      {"long.svg", "<svg>" + big_text + "</svg>",
       "The SVG document is too large: it is longer than 10 MB."},
      // An XML document that is not SVG goes to no loader.
      {"page.xhtml", "<?xml version=\"1.0\"?><html><svg/></html>",
       "The file is not an image in a format that can be opened."},
  };
  for (const auto& c : cases) {
    write_text(dir / c.name, c.bytes);
    const Outcome outcome = open_within_bound(dir / c.name);
    EXPECT_FALSE(outcome.opened) << c.name;
    EXPECT_TRUE(outcome.refusal.starts_with(c.refusal)) << c.name << ": " << outcome.refusal;
  }
}

// Hostile documents: each ends, quickly, either refused with a message or rendered within the
// pixel limit; none reads anything outside the document.
TEST_F(ImagingSvg, HostileDocumentsEndAsRefusedOrSafelyRendered) {
  ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
  // A picture beside the document: rendering from memory gives it no folder, so even this one
  // is not read.
  write_bytes(dir / "beside.png", encode_png(testing::solid(8, 8, Rgba{0, 255, 0, 255})));
  std::string laughs = "<?xml version=\"1.0\"?>\n<!DOCTYPE svg [\n<!ENTITY a \"aaaaaaaaaa\">\n";
  for (char name = 'b'; name <= 'k'; ++name) {
    laughs += std::string("<!ENTITY ") + name + " \"";
    for (int i = 0; i < 10; ++i) {
      laughs += std::string("&") + static_cast<char>(name - 1) + ";";
    }
    laughs += "\">\n";
  }
  laughs += "]>\n" + svg(64, 64, "<text x=\"0\" y=\"20\">&k;</text>");
  const std::string blue = "<rect width=\"64\" height=\"64\" fill=\"#0000ff\"/>";
  auto image_of = [&](const std::string& href) {
    return svg(64, 64, blue + "<image xlink:href=\"" + href + "\" width=\"64\" height=\"64\"/>");
  };
  const struct {
    std::string name;
    std::string document;
    bool may_open;
    bool may_refuse;
  } cases[] = {
      {"laughs.svg", laughs, false, true},
      {"self-use.svg",
       svg(64, 64,
           blue + "<g id=\"g\"><rect width=\"9\" height=\"9\"/><use xlink:href=\"#g\"/></g>"),
       true, true},
      {"mutual-use.svg",
       svg(64, 64,
           blue +
               "<g id=\"a\"><use xlink:href=\"#b\"/></g><g id=\"b\"><use xlink:href=\"#a\"/></g>"),
       true, true},
      {"huge-canvas.svg",
       svg(100000, 100000, "<rect width=\"100000\" height=\"100000\" fill=\"#0000ff\"/>"), true,
       false},
      {"dev-zero.svg", image_of("/dev/zero"), true, true},
      {"dev-zero-url.svg", image_of("file:///dev/zero"), true, true},
      {"passwd.svg", image_of("file:///etc/passwd"), true, true},
      {"pipe.svg", image_of("pipe"), true, true},
      {"beside.svg", image_of("beside.png"), true, true},
      {"network.svg", image_of("http://192.0.2.1/logo.png"), true, true},
  };
  for (const auto& c : cases) {
    write_text(dir / c.name, c.document);
    const auto start = std::chrono::steady_clock::now();
    const Outcome outcome = open_within_bound(dir / c.name);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    RecordProperty(c.name + "_seconds", std::to_string(seconds));
    if (outcome.opened) {
      EXPECT_TRUE(c.may_open) << c.name << " opened";
      EXPECT_LE(std::uint64_t(outcome.image.width()) * outcome.image.height(), MAX_PIXELS);
      // Whatever the document refers to is left out: the blue square shows through.
      EXPECT_TRUE(
          near(pixel_at(outcome.image, outcome.image.width() / 2, outcome.image.height() / 2),
               Rgba{0, 0, 255, 255}))
          << c.name << ": "
          << testing::describe(
                 pixel_at(outcome.image, outcome.image.width() / 2, outcome.image.height() / 2));
    } else {
      EXPECT_TRUE(c.may_refuse) << c.name << " refused: " << outcome.refusal;
      EXPECT_FALSE(outcome.refusal.empty()) << c.name;
      EXPECT_EQ(outcome.refusal.find("vips"), std::string::npos) << outcome.refusal;
    }
  }
}

// Documents whose cost the document decides end the renderer process, never the program: each
// is refused with one line, or, for a huge canvas, drawn at the working size directly (a scale far
// below what libvips' loader accepts) and looking as it should.
TEST_F(ImagingSvg, CostlyDocumentsEndTheRendererOrDrawAtTheSizeNeeded) {
  for (const fixtures::HostileSvg& c : fixtures::hostile_svgs()) {
    SCOPED_TRACE(c.name);
    write_text(dir / c.name, c.text);
    const Outcome outcome = open_within_bound(dir / c.name);
    if (!c.draws) {
      EXPECT_FALSE(outcome.opened);
      EXPECT_EQ(outcome.refusal, SVG_UNSAFE_MESSAGE);
      continue;
    }
    ASSERT_TRUE(outcome.opened) << outcome.refusal;
    const Image& img = outcome.image;
    EXPECT_EQ(img.width(), VECTOR_WORKING_SIDE);
    EXPECT_EQ(img.height(), VECTOR_WORKING_SIDE);
    const int mid = VECTOR_WORKING_SIDE / 2;
    if (c.name.starts_with("shadowed-logo")) {
      // The disc (a quarter of the side in radius) over its shadow, shifted and blurred by a
      // hundredth of the side: 20 pixels here.
      EXPECT_TRUE(near(pixel_at(img, mid, mid), Rgba{0xd0, 0x10, 0x10, 255}))
          << testing::describe(pixel_at(img, mid, mid));
      EXPECT_EQ(pixel_at(img, 5, 5)[3], 0);
      // Just outside the disc towards the lower right: inside the shadow, grey and see-through.
      const Rgba shadow = pixel_at(img, mid + 370, mid + 370);
      EXPECT_GT(shadow[3], 64) << testing::describe(shadow);
      EXPECT_LT(shadow[3], 255) << testing::describe(shadow);
      EXPECT_TRUE(near(shadow, Rgba{0x55, 0x55, 0x55, shadow[3]}, 3)) << testing::describe(shadow);
    } else {
      // Noise over the whole canvas: its corners differ.
      EXPECT_NE(pixel_at(img, 10, 10), pixel_at(img, img.width() - 10, img.height() - 10));
    }
  }
}

// Every rendering at a scale libvips' loader refuses (below 0.001) has the exact size asked for.
TEST_F(ImagingSvg, TinyScalesGiveTheSizeAskedFor) {
  write_text(dir / "wide.svg",
             svg(400000, 100000, "<rect width=\"400000\" height=\"100000\" fill=\"#0000ff\"/>"));
  const Picture picture = decode_picture((dir / "wide.svg").string());
  ASSERT_TRUE(picture.vector.has_value());
  for (const int side : {1, 16, 48, 256, 1024}) {
    const Image img = render_vector(*picture.vector, scale_for_side(*picture.vector, side));
    EXPECT_EQ(img.width(), side) << side;
    EXPECT_EQ(img.height(), std::max(1, (side + 2) / 4)) << side;
    if (img.height() > 1) {  // a 1 x 1 rendering is a quarter covered, so partly transparent
      EXPECT_TRUE(near(pixel_at(img, img.width() / 2, img.height() / 2), Rgba{0, 0, 255, 255}))
          << side;
    }
  }
}

}  // namespace
}  // namespace glimmora::imaging
