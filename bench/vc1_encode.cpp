// Encodes raw YUV 4:2:0 frames with the VC-1 encoder into an RCV file that FFmpeg reads
// ("-f vc1test"), and prints the encoding time. For the benchmark scripts.
// Usage: vantrel_bench_vc1 in.yuv width height fps kbps out.rcv [complexity] [threads]
//        [name=value ...]
// The coding tools are those the runtime uses by default (loop filter, variable-size transform).
// The named values set the tools the codec setting rows set: bframes (0-7), lookahead (0-16),
// bdeltaqp (0-31), dquant ("Dquant Option" 0-3), strength ("Dquant Strength" 0 auto, 1-3),
// perceptual (0, 1), quantizer (1-31: that PQUANT for every picture instead of the bit rate);
// log=FILE gets a line per picture: type, PQUANT, bytes, intra/inter/skipped
// macroblocks; advanced=1 codes the Advanced profile into a VC-1 elementary stream instead
// ("-f vc1"), videotype ("Video Type" 0-4) codes it interlaced: 1 interlaced frames, 2 field
// pictures, 3 fields for combed frames, 4 progressive frames too; dmv ("Motion Vector Coding
// Method" 0-3) the extended MV differentials of interlaced P pictures; fieldrefs=2 lets P field
// pictures refer to the two latest fields instead of one (the log then gives the P frames'
// macroblocks by the field they predict from, the same parity's first). For B pictures the log
// gives their inter and skipped macroblocks by mode. Two passes as the runtime runs them:
// pass=1 stats=FILE codes at its middle quantiser and writes the statistics to FILE, pass=2
// stats=FILE reads them for the rate, with peak=KBPS and peakms=MS for the peak of constrained
// VBR, or cbr=1 for CBR in two passes (the rate as the peak of a leaky bucket of the buffer).
#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "codecs/vc1/encoder.h"

namespace {

void Le(std::ofstream& out, uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i)
    out.put(static_cast<char>((v >> (8 * i)) & 0xFF));
}

// The RCV header: frame count, 0xC5 and STRUCT_C, the size, then an empty STRUCT_B.
void WriteHeader(std::ofstream& out, uint32_t frames, const std::array<uint8_t, 4>& header,
                 int width, int height) {
  Le(out, frames, 3);
  out.put(static_cast<char>(0xC5));
  Le(out, 4, 4);
  out.write(reinterpret_cast<const char*>(header.data()), 4);
  Le(out, static_cast<uint32_t>(height), 4);
  Le(out, static_cast<uint32_t>(width), 4);
  Le(out, 0x0C, 4);
  Le(out, 0, 4);
  Le(out, 0, 4);
  Le(out, 0xFFFFFFFFu, 4);
}

// One "name=value" word; false for a word that is not one of them.
struct Files {
  std::string log;
  std::string stats;
};

bool SetNamed(const char* word, vantrel::vc1::Settings* s, Files* files) {
  using namespace vantrel::vc1;
  const char* equals = std::strchr(word, '=');
  if (!equals)
    return false;
  const std::string name(word, equals);
  const int v = std::atoi(equals + 1);
  static const int kPictures[4] = {0, kDquantIntra, kDquantIntra | kDquantInter,
                                   kDquantIntra | kDquantInter | kDquantBidirectional};
  static const DquantStrength kStrengths[4] = {DquantStrength::kMedium, DquantStrength::kWeak,
                                               DquantStrength::kMedium, DquantStrength::kStrong};
  if (name == "bframes")
    s->bFrames = v;
  else if (name == "lookahead")
    s->lookahead = v;
  else if (name == "bdeltaqp")
    s->bDeltaQp = v;
  else if (name == "dquant")
    s->dquantPictures = kPictures[std::clamp(v, 0, 3)];
  else if (name == "strength")
    s->dquantStrength = kStrengths[std::clamp(v, 0, 3)];
  else if (name == "perceptual")
    s->perceptual = v == 1;
  else if (name == "quantizer") {
    s->rateMode = RateMode::kConstantQuantizer;
    s->quantizer = v;
  } else if (name == "advanced") {
    s->profile = v == 1 ? Profile::kAdvanced : Profile::kMain;
  } else if (name == "videotype") {
    s->interlaced = v >= 1 && v <= 4;
    s->fieldCoding = v == 2   ? FieldCoding::kAlways
                     : v >= 3 ? FieldCoding::kPerFrame
                              : FieldCoding::kNever;
    s->frameTypePerPicture = v == 4;
  } else if (name == "dmv") {
    s->dmvCoding = v;
  } else if (name == "fieldrefs") {
    s->fieldTwoReferences = v == 2;
  } else if (name == "log")
    files->log = equals + 1;
  else if (name == "stats")
    files->stats = equals + 1;
  else if (name == "pass" && v == 1) {
    s->rateMode = RateMode::kFirstPass;
    s->quantizer = 6;
  } else if (name == "pass" && v == 2)
    s->rateMode = RateMode::kSecondPass;
  else if (name == "peak") {
    s->peakBitRate = static_cast<int64_t>(v) * 1000;
    s->peakInEveryWindow = true;
  } else if (name == "peakms")
    s->peakBufferMs = v;
  else if (name == "cbr" && v == 1) {
    // CBR in two passes, as the runtime sets it: the rate held over the buffer's window.
    s->peakBitRate = s->bitRate;
    s->peakBufferMs = s->bufferMs;
    s->peakInEveryWindow = false;
  } else
    return false;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 7) {
    std::fprintf(stderr,
                 "usage: %s in.yuv width height fps kbps out.rcv [complexity] [threads] "
                 "[name=value ...]\n",
                 argv[0]);
    return 2;
  }
  vantrel::vc1::Settings s;
  s.width = std::atoi(argv[2]);
  s.height = std::atoi(argv[3]);
  s.frameRateNum = std::atoi(argv[4]);
  s.bitRate = std::atoll(argv[5]) * 1000;
  s.rateMode = vantrel::vc1::RateMode::kCbr;
  s.loopFilter = true;
  s.variableTransform = true;
  s.keyFrameInterval = 10 * s.frameRateNum;
  if (argc > 7)
    s.complexity = std::atoi(argv[7]);
  if (argc > 8)
    s.threads = std::atoi(argv[8]);
  Files files;
  for (int i = 9; i < argc; ++i) {
    if (!SetNamed(argv[i], &s, &files)) {
      std::fprintf(stderr, "%s: unknown setting \"%s\"\n", argv[0], argv[i]);
      return 2;
    }
  }
  if (s.rateMode == vantrel::vc1::RateMode::kSecondPass) {
    std::ifstream stats(files.stats);
    s.firstPassStats.assign(std::istreambuf_iterator<char>(stats), {});
  }
  std::string error;
  auto encoder = vantrel::vc1::Encoder::Create(s, &error);
  if (!encoder) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  std::ifstream in(argv[1], std::ios::binary);
  std::ofstream out(argv[6], std::ios::binary);
  std::ofstream log;
  if (!files.log.empty())
    log.open(files.log);
  const size_t luma = static_cast<size_t>(s.width) * s.height;
  const int cw = (s.width + 1) / 2;
  const int ch = (s.height + 1) / 2;
  const size_t chroma = static_cast<size_t>(cw) * ch;
  std::vector<uint8_t> frame(luma + 2 * chroma);
  const bool elementary = s.profile == vantrel::vc1::Profile::kAdvanced;
  if (elementary) {
    // The sequence header and entry point, without the length byte before them.
    const std::vector<uint8_t> headers = encoder->CodecPrivateData();
    out.write(reinterpret_cast<const char*>(headers.data()) + 1,
              static_cast<std::streamsize>(headers.size() - 1));
  } else {
    WriteHeader(out, 0, encoder->SequenceHeader(), s.width, s.height);
  }
  double seconds = 0;
  uint32_t count = 0;
  uint32_t packets = 0;
  // Packets come in decode order, each with its frame's presentation time.
  auto drain = [&]() {
    vantrel::vc1::Packet packet;
    for (;;) {
      const auto start = std::chrono::steady_clock::now();
      const vantrel::vc1::Status status = encoder->ReceivePacket(&packet);
      seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      if (status != vantrel::vc1::Status::kOk)
        return;
      if (!elementary) {
        Le(out, static_cast<uint32_t>(packet.data.size()), 3);
        out.put(static_cast<char>(packet.key ? 0x80 : 0));
        Le(out, static_cast<uint32_t>(packet.pts * 1000 / s.frameRateNum), 4);
      }
      out.write(reinterpret_cast<const char*>(packet.data.data()),
                static_cast<std::streamsize>(packet.data.size()));
      if (log.is_open()) {
        static const char kTypes[] = {'I', 'P', 'B'};
        log << kTypes[static_cast<int>(packet.type)] << ' ' << packet.quantizer << ' '
            << packet.data.size() << ' ' << packet.stats.intraMbs << ' ' << packet.stats.interMbs
            << ' ' << packet.stats.skippedMbs;
        // B pictures: their inter and skipped macroblocks by mode (direct, forward, backward,
        // interpolated).
        if (packet.type == vantrel::vc1::PictureType::kBidirectional) {
          for (int mode : packet.stats.bModes)
            log << ' ' << mode;
        }
        // P fields with two references: their macroblocks by field (same parity, other).
        if (s.fieldTwoReferences && packet.type == vantrel::vc1::PictureType::kInter) {
          for (int mbs : packet.stats.fieldReferenceMbs)
            log << ' ' << mbs;
        }
        log << '\n';
      }
      ++packets;
    }
  };
  while (
      in.read(reinterpret_cast<char*>(frame.data()), static_cast<std::streamsize>(frame.size()))) {
    vantrel::vc1::FrameView view;
    view.data[0] = frame.data();
    view.data[1] = frame.data() + luma;
    view.data[2] = frame.data() + luma + chroma;
    view.stride[0] = s.width;
    view.stride[1] = view.stride[2] = cw;
    const auto start = std::chrono::steady_clock::now();
    encoder->SendFrame(&view, count);
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    drain();
    ++count;
  }
  encoder->SendFrame(nullptr, 0);
  drain();
  if (!elementary) {
    out.seekp(0);
    Le(out, packets, 3);
  }
  if (s.rateMode == vantrel::vc1::RateMode::kFirstPass)
    std::ofstream(files.stats) << encoder->FirstPassStats();
  std::printf("%u frames in %.3f s (%.1f fps)\n", count, seconds, count / seconds);
  return 0;
}
