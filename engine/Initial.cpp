// The set-up of a job: open the source, create the writer, fit the profile to the source streams
// and give each writer input the uncompressed type of its source.
#include <cstdio>
#include <cstring>
#include <list>
#include <memory>

#include "engine/Converter.h"
#include "engine/InputFiles.h"
#include "engine/ProfileStreamEntry.h"
#include "platform/win32/strings.h"

namespace {

// The comparison takes in the terminator: for "Audio" six characters are compared, so "Audio" and
// "Audio2" differ at the sixth. A null name equals nothing, not even another null, so a source
// without a name is not picked for a writer input.
bool SameName(const WCHAR* a, const WCHAR* b) {
  return a != nullptr && b != nullptr &&
         std::char_traits<WCHAR>::compare(a, b, WideLength(a) + 1) == 0;
}

// A stream configuration's connection name: a length query, then a buffer of that many characters.
HRESULT ReadConnectionName(IWMStreamConfig* config, std::unique_ptr<WCHAR[]>* name) {
  WORD length = 0;
  HRESULT hr = config->GetConnectionName(nullptr, &length);
  if (FAILED(hr))
    return hr;
  // The buffer is one character longer than the reported length and starts zeroed, so the name is
  // terminated even if the call fills that whole length.
  name->reset(new (std::nothrow) WCHAR[length + 1u]());
  if (!*name)
    return E_OUTOFMEMORY;
  return config->GetConnectionName(name->get(), &length);
}

// Asks for the size first, then reads the structure and its format into one block. A size below
// the fixed structure is refused, because ProfileStreamEntry::MediaType casts the block to
// WM_MEDIA_TYPE without a check of its own.
HRESULT ReadMediaType(IWMStreamConfig* config, std::unique_ptr<BYTE[]>* block) {
  ComPtr<IWMMediaProps> props;
  HRESULT hr = config->QueryInterface(IWMMediaProps::iid,
                                      reinterpret_cast<void**>(props.ReleaseAndGetAddressOf()));
  if (FAILED(hr))
    return hr;
  DWORD size = 0;
  hr = props->GetMediaType(nullptr, &size);
  if (FAILED(hr))
    return hr;
  if (size < sizeof(WM_MEDIA_TYPE))
    return E_UNEXPECTED;
  block->reset(new (std::nothrow) BYTE[size]);
  if (!*block)
    return E_OUTOFMEMORY;
  return props->GetMediaType(reinterpret_cast<WM_MEDIA_TYPE*>(block->get()), &size);
}

// Each read runs only if the one before it succeeded. On failure the entry is partly filled and
// CollectProfileStreams drops it.
HRESULT ReadProfileStream(IWMProfile* profile, DWORD index, ProfileStreamEntry* entry) {
  ComPtr<IWMStreamConfig> config;
  HRESULT hr = profile->GetStream(index, config.ReleaseAndGetAddressOf());
  if (SUCCEEDED(hr))
    hr = config->GetStreamType(&entry->streamType);
  if (SUCCEEDED(hr))
    hr = ReadMediaType(config.Get(), &entry->mediaType);
  if (SUCCEEDED(hr))
    hr = ReadConnectionName(config.Get(), &entry->connectionName);
  if (SUCCEEDED(hr))
    hr = config->GetStreamNumber(&entry->streamNumber);
  return hr;
}

bool HasEntryNamed(const ProfileStreamList& list, const WCHAR* name) {
  for (const auto& entry : list) {
    if (SameName(entry.connectionName.get(), name))
      return true;
  }
  return false;
}

// The name must not be null. Null comes back when memory is short, which UpdateProfile turns into
// E_OUTOFMEMORY.
std::unique_ptr<WCHAR[]> CopyName(const WCHAR* name) {
  const size_t length = WideLength(name) + 1;
  std::unique_ptr<WCHAR[]> copy(new (std::nothrow) WCHAR[length]);
  if (copy)
    std::memcpy(copy.get(), name, length * sizeof(WCHAR));
  return copy;
}

}  // namespace

HRESULT CollectProfileStreams(IWMProfile* profile, ProfileStreamList* list) {
  if (profile == nullptr || list == nullptr)
    return E_INVALIDARG;
  DWORD count = 0;
  HRESULT hr = profile->GetStreamCount(&count);
  for (DWORD i = 0; SUCCEEDED(hr) && i < count; ++i) {
    ProfileStreamEntry entry;
    hr = ReadProfileStream(profile, i, &entry);
    // After a failure the continue leads to the loop condition, which ends the loop so that the
    // error is returned; a repeated connection name just moves on to the next stream.
    if (FAILED(hr) || HasEntryNamed(*list, entry.connectionName.get()))
      continue;
    try {
      list->push_back(std::move(entry));
    } catch (const std::bad_alloc&) {
      // The stream is left out and the collection goes on.
    }
  }
  return hr;
}

// Pairs sources with profile streams of the same major type, one to one. With audio and video in
// the source and a video-only profile, the audio record is dropped; with a silent source and a
// profile of both, the audio stream is taken out of the profile. The caller's own profile object
// is changed, so this has to come before SetProfile.
HRESULT CConverter::UpdateProfile(IWMProfile* profile) {
  if (profile == nullptr)
    return E_INVALIDARG;
  ProfileStreamList entries;
  HRESULT hr = CollectProfileStreams(profile, &entries);

  SourceStream* source = sources.First();
  while (source != nullptr) {
    // Fetched before the record can be removed: Next finds its place by the record's address, and
    // Remove frees the record.
    SourceStream* next = sources.Next(source);
    auto match = entries.begin();
    for (; match != entries.end(); ++match) {
      if (match->streamType == source->majorType &&
          match->MediaType()->majortype == source->mediaType.majortype) {
        break;
      }
    }
    if (match == entries.end()) {
      sources.Remove(source);
    } else {
      source->connectionName = CopyName(match->connectionName.get());
      if (!source->connectionName) {
        hr = E_OUTOFMEMORY;
        break;
      }
      // A used entry leaves the list, so a second source cannot claim it and the loop at the end
      // does not take its stream out of the profile.
      entries.erase(match);
    }
    source = next;
  }

  for (const auto& entry : entries)
    hr = profile->RemoveStreamByNumber(entry.streamNumber);
  return hr;
}

HRESULT CConverter::UpdateWriterInputs() {
  if (writer == nullptr)
    return E_INVALIDARG;
  DWORD count = 0;
  HRESULT hr = writer->GetInputCount(&count);
  for (DWORD i = 0; SUCCEEDED(hr) && i < count; ++i) {
    ComPtr<IWMInputMediaProps> props;
    ComPtr<IWMStreamConfig> config;
    hr = writer->GetInputProps(i, props.ReleaseAndGetAddressOf());
    if (SUCCEEDED(hr))
      hr = props.As(&config);
    std::unique_ptr<WCHAR[]> name;
    if (SUCCEEDED(hr))
      hr = ReadConnectionName(config.Get(), &name);
    if (FAILED(hr))
      break;
    SourceStream* source = sources.First();
    // Input and source are linked by the connection name that UpdateProfile copied from the
    // profile, so both UpdateProfile and SetProfile must have run by now.
    while (source != nullptr && !SameName(source->connectionName.get(), name.get())) {
      source = sources.Next(source);
    }
    if (source == nullptr)
      return E_INVALIDARG;
    source->inputNumber = i;
    // The input is given the source's own format. Changing props alone does not affect the writer;
    // SetInputProps applies it.
    hr = props->SetMediaType(&source->mediaType);
    if (SUCCEEDED(hr))
      hr = writer->SetInputProps(i, props.Get());
  }
  return hr;
}

HRESULT CConverter::Initial(const char* inputPath, const char* outputPath, IWMProfile* profile) {
  if (inputPath == nullptr || outputPath == nullptr || profile == nullptr)
    return E_INVALIDARG;

  HRESULT hr = OpenSource(inputPath);
  if (FAILED(hr)) {
    std::printf("Failed to initial AVI source %s (hr=0x%08x)\n", inputPath, hr);
    return hr;
  }
  // The check needs the file that OpenSource has just opened, and it comes before PrepareOutput
  // creates anything beside the output.
  if (const auto input = InputFileNamedBy(aviFile, outputPath)) {
    failureReason =
        "The output file is the same file as the input " + *input + "; choose another output.";
    std::printf("%s\n", failureReason.c_str());
    return HRESULT_FROM_WIN32(ERROR_FILE_EXISTS);
  }
  hr = WMCreateWriter(nullptr, &writer);
  if (FAILED(hr)) {
    std::printf("Failed to Create WMWriter (hr=0x%08x)\n", hr);
    return hr;
  }
  if (multiPass) {
    hr = writer->QueryInterface(IWMWriterPreprocess::iid,
                                reinterpret_cast<void**>(&writerPreprocess));
    if (FAILED(hr)) {
      std::printf("Failed to query IWMWriterPreprocess interface %x\n", hr);
      return hr;
    }
  }
  hr = UpdateProfile(profile);
  if (FAILED(hr)) {
    std::printf("Failed to update profile : (hr=0x%08x)\n", hr);
    return hr;
  }
  hr = writer->SetProfile(profile);
  if (FAILED(hr)) {
    std::printf("Failed to set profile (hr=0x%08x)\n", hr);
    return hr;
  }
  hr = UpdateWriterInputs();
  if (FAILED(hr)) {
    std::printf("Failed to update writer inputs (hr=0x%08x)\n", hr);
    return hr;
  }
  // The output is prepared after the steps that can reject the job, so their failures leave no
  // temporary file behind. The writer gets writePath: the temporary name when the output is
  // replaced by renaming, the output itself otherwise.
  std::string writePath;
  hr = PrepareOutput(outputPath, &writePath);
  if (FAILED(hr)) {
    std::printf("Failed to set output filename (hr=0x%08x)\n", hr);
    return hr;
  }
  WCHAR* wideOutput = nullptr;
  hr = AnsiToWide(writePath.c_str(), &wideOutput);
  if (FAILED(hr)) {
    std::printf("Failed to convert output file name to wchar string (hr=0x%08x)\n", hr);
    return hr;
  }
  hr = writer->SetOutputFilename(wideOutput);
  delete[] wideOutput;
  if (FAILED(hr))
    std::printf("Failed to set output filename (hr=0x%08x)\n", hr);
  return hr;
}
