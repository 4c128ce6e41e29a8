// Movies from public packages: every .swf in the folder named by
// KESTRUN_REAL_SWF_DIR (scripts/fetch-real-swf fills one) must load without
// error, play and draw. AS3 movies load too; their code simply does not run.
#include "player/engine/DisplayList.h"
#include "player/engine/Movie.h"
#include "player/engine/Renderer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace {

using namespace kestrun::player;
namespace fs = std::filesystem;

TEST(RealSwf, EveryMovieInTheFolderLoadsPlaysAndDraws) {
  const char* dir = std::getenv("KESTRUN_REAL_SWF_DIR");
  if (!dir || !*dir) GTEST_SKIP() << "KESTRUN_REAL_SWF_DIR is not set";
  std::vector<fs::path> files;
  for (const auto& entry : fs::recursive_directory_iterator(dir))
    if (entry.is_regular_file() && entry.path().extension() == ".swf") files.push_back(entry.path());
  if (files.empty()) GTEST_SKIP() << "no .swf files under " << dir;
  for (const fs::path& p : files) {
    SCOPED_TRACE(p.string());
    std::ifstream in(p, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::shared_ptr<Movie> movie;
    ASSERT_NO_THROW(movie = LoadMovie(bytes));
    EXPECT_TRUE(movie->warning.empty()) << movie->warning;
    EXPECT_GT(movie->header.version, 0);
    EXPECT_GE(movie->timeline.FrameCount(), 1);
    Stage stage(movie);
    stage.Start();
    StageView view;
    view.SetStage(movie->header.frameSize);
    view.SetViewport(320, 240);
    Bitmap32 bmp(320, 240);
    Renderer r;
    int frames = std::min(movie->timeline.FrameCount(), 30);
    for (int i = 0; i < frames; ++i) {
      r.RenderStage(stage, view, bmp.View(), RenderOptions{});
      stage.AdvanceFrame();
    }
    std::cout << p.filename().string() << ": version " << int(movie->header.version) << ", "
              << movie->timeline.FrameCount() << " frame(s), " << movie->characters.size() << " definition(s)"
              << (movie->actionScript3 ? ", AS3" : "") << "\n";
  }
}

}  // namespace
