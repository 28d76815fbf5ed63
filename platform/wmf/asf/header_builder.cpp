#include "platform/wmf/asf/header_builder.h"

#include <algorithm>
#include <string>

#include "platform/wmf/asf/asf_guids.h"
#include "platform/wmf/asf/byte_writer.h"

namespace wmf::asf {
namespace {

constexpr uint32_t kFileBroadcast = 0x01;
constexpr uint32_t kFileSeekable = 0x02;
constexpr uint32_t kStreamSeekable = 0x02;
constexpr uint16_t kCodecVideo = 1;
constexpr uint16_t kCodecAudio = 2;
constexpr uint32_t kBitmapInfoHeaderSize = 40;

void FileProperties(ByteWriter& out, const FileSummary& file) {
  ObjectScope object(out, kFilePropertiesObject);
  out.Guid(file.fileId);
  out.U64(file.fileSize);
  out.U64(file.creationTime);
  out.U64(file.packets);
  out.U64(file.playDuration);
  out.U64(file.sendDuration);
  out.U64(file.prerollMs);
  // Until the final header replaces it, the file is marked as being written: readers then take its
  // size, duration and packet count as unknown and read the packets there are.
  out.U32(file.complete ? kFileSeekable : kFileBroadcast);
  out.U32(file.packetSize);  // minimum and maximum: every packet has one size
  out.U32(file.packetSize);
  out.U32(file.maxBitrate);
}

void BitmapInfoHeader(ByteWriter& out, const AsfCodecFormat& f) {
  const uint32_t size = kBitmapInfoHeaderSize + static_cast<uint32_t>(f.extradata.size());
  out.U32(static_cast<uint32_t>(f.width));
  out.U32(static_cast<uint32_t>(f.height));
  out.U8(2);  // reserved flags, always 2
  out.U16(static_cast<uint16_t>(size));
  out.U32(size);
  out.U32(static_cast<uint32_t>(f.width));
  out.U32(static_cast<uint32_t>(f.height));
  out.U16(1);  // planes
  out.U16(static_cast<uint16_t>(f.bitsPerPixel));
  out.U32(f.tag);
  out.U32(static_cast<uint32_t>(f.width) * static_cast<uint32_t>(f.height) *
          static_cast<uint32_t>(f.bitsPerPixel) / 8);
  out.Zeros(16);  // pixels per metre, colours used and important
  out.Bytes(f.extradata);
}

void WaveFormat(ByteWriter& out, const AsfCodecFormat& f) {
  out.U16(static_cast<uint16_t>(f.tag));
  out.U16(static_cast<uint16_t>(f.channels));
  out.U32(static_cast<uint32_t>(f.sampleRate));
  out.U32(f.bytesPerSecond);
  out.U16(static_cast<uint16_t>(f.blockAlign));
  out.U16(static_cast<uint16_t>(f.bitsPerSample));
  out.U16(static_cast<uint16_t>(f.extradata.size()));
  out.Bytes(f.extradata);
}

// Audio is marked as spread over a span of one packet: nothing is interleaved, but readers that
// expect the error correction data of audio streams find it.
void AudioSpread(ByteWriter& out, const AsfCodecFormat& f) {
  const uint16_t block = static_cast<uint16_t>(f.blockAlign > 0 ? f.blockAlign : 1);
  out.U8(1);
  out.U16(block);
  out.U16(block);
  out.U16(1);  // silence data: one zero byte
  out.U8(0);
}

void StreamProperties(ByteWriter& out, const HeaderStream& s) {
  const AsfCodecFormat& f = *s.format;
  ByteWriter typeData;
  ByteWriter correction;
  if (f.video) {
    BitmapInfoHeader(typeData, f);
  } else {
    WaveFormat(typeData, f);
    AudioSpread(correction, f);
  }
  ObjectScope object(out, kStreamPropertiesObject);
  out.Guid(f.video ? kVideoMedia : kAudioMedia);
  out.Guid(f.video ? kNoErrorCorrection : kAudioSpread);
  out.U64(0);  // time offset
  out.U32(static_cast<uint32_t>(typeData.Size()));
  out.U32(static_cast<uint32_t>(correction.Size()));
  out.U16(static_cast<uint16_t>(s.number));
  out.U32(0);
  out.Bytes(typeData.Data());
  out.Bytes(correction.Data());
}

// The distinct languages of the streams, in stream order; `index` gets each stream's entry. A
// stream without a language points at an empty tag, so that it never takes another's; without any
// language there is no list.
std::vector<std::u16string> Languages(const std::vector<HeaderStream>& streams,
                                      std::vector<uint16_t>* index) {
  std::vector<std::u16string> list;
  for (const HeaderStream& s : streams) {
    const std::u16string& tag = s.targets->language;
    const auto at = std::find(list.begin(), list.end(), tag);
    index->push_back(static_cast<uint16_t>(at - list.begin()));
    if (at == list.end())
      list.push_back(tag);
  }
  if (list.size() == 1 && list[0].empty())
    list.clear();
  return list;
}

void ExtendedStreamProperties(ByteWriter& out, const HeaderStream& s, uint16_t languageIndex) {
  ObjectScope object(out, kExtendedStreamPropertiesObject);
  out.U64(s.startMs);
  out.U64(s.endMs);
  out.U32(s.dataBitrate);
  out.U32(s.targets->bufferWindowMs);
  out.U32(0);  // initial buffer fullness
  out.U32(s.peakBitrate);
  out.U32(s.peakBufferWindowMs);
  out.U32(0);
  out.U32(s.largestObject);
  out.U32(kStreamSeekable);
  out.U16(static_cast<uint16_t>(s.number));
  out.U16(languageIndex);
  out.U64(s.format->video ? static_cast<uint64_t>(s.format->frameDuration) : 0);
  out.U16(0);  // stream names
  out.U16(0);  // payload extension systems
}

void LanguageList(ByteWriter& out, const std::vector<std::u16string>& languages) {
  ObjectScope object(out, kLanguageListObject);
  out.U16(static_cast<uint16_t>(languages.size()));
  for (const std::u16string& tag : languages) {
    out.U8(static_cast<uint8_t>((tag.size() + 1) * 2));
    out.Utf16z(tag);
  }
}

void HeaderExtension(ByteWriter& out, const std::vector<HeaderStream>& streams) {
  std::vector<uint16_t> languageIndex;
  const std::vector<std::u16string> languages = Languages(streams, &languageIndex);
  ByteWriter inner;
  for (size_t i = 0; i < streams.size(); ++i)
    ExtendedStreamProperties(inner, streams[i], languageIndex[i]);
  if (!languages.empty())
    LanguageList(inner, languages);
  ObjectScope object(out, kHeaderExtensionObject);
  out.Guid(kHeaderExtensionReserved);
  out.U16(6);
  out.U32(static_cast<uint32_t>(inner.Size()));
  out.Bytes(inner.Data());
}

void CodecList(ByteWriter& out, const std::vector<HeaderStream>& streams) {
  ObjectScope object(out, kCodecListObject);
  out.Guid(kCodecListReserved);
  out.U32(static_cast<uint32_t>(streams.size()));
  for (const HeaderStream& s : streams) {
    const AsfCodecFormat& f = *s.format;
    out.U16(f.video ? kCodecVideo : kCodecAudio);
    out.U16(static_cast<uint16_t>(f.codecName.size() + 1));
    out.Utf16z(f.codecName);
    out.U16(1);  // an empty description
    out.U16(0);
    if (f.video) {
      out.U16(4);
      out.U32(f.tag);
    } else {
      out.U16(2);
      out.U16(static_cast<uint16_t>(f.tag));
    }
  }
}

void StreamBitrateProperties(ByteWriter& out, const std::vector<HeaderStream>& streams) {
  ObjectScope object(out, kStreamBitratePropertiesObject);
  out.U16(static_cast<uint16_t>(streams.size()));
  for (const HeaderStream& s : streams) {
    out.U16(static_cast<uint16_t>(s.number));
    out.U32(s.averageBitrate);
  }
}

}  // namespace

std::vector<uint8_t> BuildHeaderObject(const FileSummary& file,
                                       const std::vector<HeaderStream>& streams) {
  ByteWriter out;
  {
    ObjectScope object(out, kHeaderObject);
    out.U32(static_cast<uint32_t>(streams.size() + 4));
    out.U8(1);  // reserved, always 1 and 2
    out.U8(2);
    FileProperties(out, file);
    for (const HeaderStream& s : streams)
      StreamProperties(out, s);
    HeaderExtension(out, streams);
    CodecList(out, streams);
    StreamBitrateProperties(out, streams);
  }
  return out.Take();
}

std::vector<uint8_t> BuildDataObjectStart(const FileSummary& file) {
  ByteWriter out;
  out.Guid(kDataObject);
  out.U64(kDataObjectStartSize + file.packets * file.packetSize);
  out.Guid(file.fileId);
  out.U64(file.packets);
  out.U16(0x0101);  // reserved
  return out.Take();
}

}  // namespace wmf::asf
