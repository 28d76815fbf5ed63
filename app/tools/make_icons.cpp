// Writes the application icon as PNG files for the desktop's icon theme: one per size given,
// <folder>/<size>x<size>/apps/vantrel.png.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "app/AppIcon.h"

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s FOLDER SIZE...\n", argv[0]);
    return 2;
  }
  for (int i = 2; i < argc; ++i) {
    const int size = std::atoi(argv[i]);
    const std::string dimension = std::to_string(size) + "x" + std::to_string(size);
    const std::filesystem::path folder = std::filesystem::path(argv[1]) / dimension / "apps";
    // With an error_code argument create_directories does not throw; a folder that could not be
    // made shows up below as a file that does not open.
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    const auto png = AppIconPng(size);
    FILE* file = std::fopen((folder / "vantrel.png").c_str(), "wb");
    // atoi gives 0 for a word that is not a number, which is refused here. The null test must come
    // before fwrite, which needs an open file. The first failure ends the run, and icons already
    // written stay.
    if (size <= 0 || file == nullptr ||
        std::fwrite(png.data(), 1, png.size(), file) != png.size()) {
      std::fprintf(stderr, "%s: cannot write the %s icon\n", argv[0], dimension.c_str());
      if (file != nullptr)
        std::fclose(file);
      return 1;
    }
    std::fclose(file);
  }
  return 0;
}
