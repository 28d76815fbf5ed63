// The writer: one input per profile stream, each encoding on its own thread into one ASF file.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/win32/com.h"
#include "platform/wmf/asf_muxer.h"
#include "platform/wmf/input_pipeline.h"
#include "platform/wmf/sample_buffer.h"
#include "platform/wmf/stream_encoder.h"
#include "platform/wmf/writer.h"

namespace wmf {

class WriterObject final : public ComObject<IWMWriter, IWMWriterPreprocess> {
 public:
  HRESULT SetProfile(IWMProfile* pProfile) override;
  HRESULT SetOutputFilename(const WCHAR* pwszFilename) override;
  HRESULT GetInputCount(DWORD* pcInputs) override;
  HRESULT GetInputProps(DWORD dwInputNum, IWMInputMediaProps** ppInput) override;
  HRESULT SetInputProps(DWORD dwInputNum, IWMInputMediaProps* pInput) override;
  HRESULT BeginWriting() override;
  HRESULT EndWriting() override;
  HRESULT AllocateSample(DWORD dwSampleSize, INSSBuffer** ppSample) override;
  HRESULT WriteSample(DWORD dwInputNum, QWORD cnsSampleTime, DWORD dwFlags,
                      INSSBuffer* pSample) override;

  HRESULT GetMaxPreprocessingPasses(DWORD dwInputNum, DWORD dwFlags,
                                    DWORD* pdwMaxNumPasses) override;
  HRESULT SetNumPreprocessingPasses(DWORD dwInputNum, DWORD dwFlags, DWORD dwNumPasses) override;
  HRESULT BeginPreprocessingPass(DWORD dwInputNum, DWORD dwFlags) override;
  HRESULT PreprocessSample(DWORD dwInputNum, QWORD cnsSampleTime, DWORD dwFlags,
                           INSSBuffer* pSample) override;
  HRESULT EndPreprocessingPass(DWORD dwInputNum, DWORD dwFlags) override;

 private:
  // Configuring: profile, inputs and file name. Writing: file created, encoders checked,
  // preprocessing allowed. Encoding: the main pass runs on the inputs' threads. Ended: the file is
  // complete.
  enum class State { kConfiguring, kWriting, kEncoding, kEnded };

  struct Input {
    StreamSettings stream;
    MediaTypeBlock inputType;
    DWORD passes = 0;
    bool passDone = false;
    std::string stats;
    std::unique_ptr<InputPipeline> firstPass;  // during a preprocessing pass
    std::unique_ptr<InputPipeline> pipeline;   // during the main pass
    QWORD endTime = 0;                         // of the latest sample, 100 ns
  };

  HRESULT DoSetInputProps(DWORD number, IWMInputMediaProps* props);
  HRESULT DoBeginWriting();
  HRESULT DoEndWriting();
  // Opens every encoder for the main pass and writes the header. With fallback, a two-pass
  // stream that had no pass is encoded in one, so that the file can be completed.
  HRESULT StartEncoding(bool fallback);
  HRESULT OpenMainEncoder(Input& input, bool fallback, std::unique_ptr<StreamEncoder>* encoder);
  HRESULT PipelineFailure() const;
  // How far behind the others a stream may fall before it counts as ended: kSilence, or for slow
  // video a few of its frame durations.
  QWORD SilenceLimit() const;
  // Ends the streams that stayed silent while this one moved on.
  void CloseSilentStreams(DWORD moving, QWORD time);
  QWORD SampleDuration(const Input& input, DWORD length) const;
  bool InPass() const;

  State state_ = State::kConfiguring;
  bool profileSet_ = false;
  std::string path_;
  std::unique_ptr<AsfMuxer> muxer_;  // outlives the pipelines that feed it
  std::vector<Input> inputs_;
  // The samples handed out come back here when released, for the next ones.
  std::shared_ptr<SampleBufferPool> samplePool_ = std::make_shared<SampleBufferPool>();
};

}  // namespace wmf
