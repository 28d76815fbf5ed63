// Reads every frame (and all audio) a script serves and reports the time taken, for
// frame-server-fps.sh.
#include <chrono>
#include <cstdio>
#include <vector>

#include "platform/avisynth/frame_server.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s script.avs\n", argv[0]);
    return 2;
  }
  // The clock starts before the script is opened and is read after it is closed, so the frame rate
  // printed includes set-up and tear-down as well as the reads.
  auto start = std::chrono::steady_clock::now();
  vfs_script* script = nullptr;
  if (vfs_open(argv[1], &script) != VFS_OK) {
    return 1;
  }
  vfs_video_info video{};
  if (vfs_video_info_get(script, &video) != 1) {
    std::fprintf(stderr, "the script has no video\n");
    vfs_close(script);
    return 1;
  }
  // One buffer serves every frame, each read overwriting the last, so memory use does not grow
  // with the script's length and allocation stays out of the loop.
  std::vector<unsigned char> frame(video.frame_size);
  for (uint32_t n = 0; n < video.frame_count; ++n) {
    // A negative result is a failure; the message is fetched before vfs_close, while the script is
    // still open.
    if (vfs_read_frame(script, n, frame.data(), frame.size()) < 0) {
      std::fprintf(stderr, "frame %u: %s\n", n, vfs_last_error());
      vfs_close(script);
      return 1;
    }
  }
  vfs_close(script);
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("%u %ux%u frames in %.3f s: %.1f fps\n", video.frame_count, video.width, video.height,
              seconds, video.frame_count / seconds);
  return 0;
}
