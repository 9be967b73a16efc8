// SVG documents whose cost the document decides: small files that make librsvg panic, allocate
// gigabytes or compute for minutes, and huge canvases that must be drawn at the size needed.
// Shared by the unit and end-to-end tests (header only).
#pragma once

#include <string>
#include <vector>

namespace glimmora::fixtures {

struct HostileSvg {
  std::string name;
  std::string text;
  // Drawn (true): the document must open and look as the test says; else it must be refused
  // with the one-line report of a drawing that ended the renderer.
  bool draws;
};

// `depth` copies of `open` around `inner`, each closed by `close`.
inline std::string nested(int depth, const std::string& open, const std::string& inner,
                          const std::string& close) {
  std::string text;
  for (int i = 0; i < depth; ++i) {
    text += open;
  }
  text += inner;
  for (int i = 0; i < depth; ++i) {
    text += close;
  }
  return text;
}

inline std::string hostile_svg_root(const std::string& size, const std::string& body) {
  return "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + size + "\" height=\"" + size +
         "\">" + body + "</svg>\n";
}

// A red disc with a blurred grey shadow, centred on a canvas of `side` units.
inline std::string shadowed_logo(int side) {
  const std::string c = std::to_string(side / 2);
  const std::string r = std::to_string(side / 4);
  const std::string blur = std::to_string(side / 100);
  return hostile_svg_root(std::to_string(side),
                          "<filter id=\"s\"><feGaussianBlur stdDeviation=\"" + blur +
                              "\"/></filter><circle cx=\"" + c + "\" cy=\"" + c + "\" r=\"" + r +
                              "\" fill=\"#555\" filter=\"url(#s)\" transform=\"translate(" + blur +
                              "," + blur + ")\"/><circle cx=\"" + c + "\" cy=\"" + c + "\" r=\"" +
                              r + "\" fill=\"#d01010\"/>");
}

// Noise of `octaves` layers over the whole canvas of `side` units.
inline std::string turbulence(int side, int octaves = 4) {
  const std::string s = std::to_string(side);
  return hostile_svg_root(s, "<filter id=\"t\"><feTurbulence baseFrequency=\"0.01\" numOctaves=\"" +
                                 std::to_string(octaves) + "\"/></filter><rect width=\"" + s +
                                 "\" height=\"" + s + "\" filter=\"url(#t)\"/>");
}

inline std::vector<HostileSvg> hostile_svgs() {
  return {
      // librsvg panics on the size of the text (at scale 1: the canvas is the working size).
      {"panic-text.svg",
       "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"2048\" height=\"2048\">"
       "<text x=\"10\" y=\"200\" font-size=\"1e7\">W</text></svg>\n",
       false},
      // Each group is a canvas-sized layer: 250 of them need gigabytes.
      {"nested-opacity.svg",
       hostile_svg_root("1000",
                        nested(250, "<g opacity=\"0.99\">",
                               "<rect width=\"1000\" height=\"1000\" fill=\"red\"/>", "</g>")),
       false},
      // Each level blurs everything inside it once more, each on a layer of its own.
      {"nested-blur.svg",
       hostile_svg_root("1000", "<filter id=\"b\"><feGaussianBlur stdDeviation=\"9\"/></filter>" +
                                    nested(250, "<g filter=\"url(#b)\">",
                                           "<rect width=\"1000\" height=\"1000\"/>", "</g>")),
       false},
      // 400 octaves of noise: minutes of CPU time, cut at the renderer's CPU limit.
      {"deep-turbulence.svg", turbulence(1000, 400), false},
      // Huge canvases: drawn at the size needed, not at full size.
      {"turbulence-20000.svg", turbulence(20000), true},
      {"shadowed-logo-40000.svg", shadowed_logo(40000), true},
      {"turbulence-100000.svg", turbulence(100000), true},
  };
}

}  // namespace glimmora::fixtures
