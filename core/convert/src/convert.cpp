/*
 * Converts one input to the opposite format: it detects the header, binds the codecs, streams the
 * payload behind a placeholder, then moves back to write the header, whose length field is known
 * only by then. ConvertStream does this over abstract streams and turns the pipelines' exceptions
 * into result values. ConvertPaths opens and closes files around it, and Convert narrows that to
 * the default options. The probe functions stop after detection and need no codec library.
 */
#include "nuv/convert/convert.h"

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <istream>
#include <new>
#include <ostream>
#include <string>

#include "nuv/convert/binding.h"
#include "nuv/convert/pipelines.h"
#include "nuv/formats/audio_params.h"
#include "nuv/formats/byte_stream.h"
#include "nuv/formats/container.h"
#include "nuv/formats/wav.h"
#include "nuv/platform/platform.h"
#include "stream_buffers.h"

namespace nuv {
namespace {

// "Audi" and twelve zero bytes where the container header will go.
constexpr std::uint8_t kContainerPlaceholder[16] = {'A', 'u', 'd', 'i'};

// Container in, WAV out: placeholder, PCM payload, then the final header.
PipelineCounts DecodeToWav(std::istream& input, std::ostream& output, const CodecBinding& codec,
                           const AudioParams& params, const PayloadProgress& progress) {
  // Reserves the header's room so the PCM lands at its final offset.
  WriteBytes(output, kWavHeaderTemplate, sizeof kWavHeaderTemplate);
  const PipelineCounts counts = DecodeContainerData(
      codec.decode, input, params.codecMode, params.channels, params.dataLength, output, progress);
  // A stream that has already failed is not moved; its failure stays set and ConvertStream reports
  // it once this returns.
  if (output) output.seekp(0);
  WriteWavHeader(output, counts.written, params.bitsPerSample, params.channels, params.sampleRate);
  return counts;
}

// WAV in, container out: placeholder, ADPCM payload, then the final header.
PipelineCounts EncodeToContainer(std::istream& input, std::ostream& output,
                                 const CodecBinding& codec, const AudioParams& params,
                                 std::size_t decisionDelay, const PayloadProgress& progress) {
  WriteBytes(output, kContainerPlaceholder, sizeof kContainerPlaceholder);
  const PipelineCounts counts =
      decisionDelay == 0
          ? EncodeWavData(codec.encode, input, params.codecMode, params.bitsPerSample,
                          params.channels, params.dataLength, output, progress)
          : EncodeWavDataDelayed(params.codecMode, decisionDelay, input, params.bitsPerSample,
                                 params.channels, params.dataLength, output, progress);
  // The placeholder's four letters are already final, so the header is written from offset 4, over
  // the zero bytes.
  if (output) output.seekp(4);
  WriteContainerHeader(output, counts.written, params.codecMode, params.channels,
                       params.sampleRate);
  return counts;
}

FailureDetail DetailOf(CodecLoadFailure failure) {
  // Without a default case, compilers that check enum switches can point out an enumerator added
  // later and not mapped here.
  switch (failure) {
    case CodecLoadFailure::kNone: return FailureDetail::kNone;
    case CodecLoadFailure::kEncoderLibrary: return FailureDetail::kEncoderLibrary;
    case CodecLoadFailure::kDecoderLibrary: return FailureDetail::kDecoderLibrary;
    case CodecLoadFailure::kEncoderEntry: return FailureDetail::kEncoderEntry;
    case CodecLoadFailure::kDecoderEntry: return FailureDetail::kDecoderEntry;
  }
  return FailureDetail::kNone;
}

// Changes only the three failure fields, so the detection, mode and counts gathered so far still
// reach the caller.
ConversionResult& Failed(ConversionResult& result, ConversionStatus status,
                         FailureDetail detail = FailureDetail::kNone, int osError = 0) {
  result.status = status;
  result.detail = detail;
  result.osError = osError;
  return result;
}

// A file the path form opened, closed when it goes unless closed before.
struct OpenFile {
  std::FILE* file = nullptr;
  OpenFile() = default;
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;
  ~OpenFile() { Close(); }
  bool Close() {
    // Forgets the handle before closing it, so a second call, or the destructor after an explicit
    // call, does nothing and counts as success.
    std::FILE* closing = file;
    file = nullptr;
    return !closing || std::fclose(closing) == 0;
  }
};

}  // namespace

bool IsCodecMode(CodecMode mode) {
  // A range check would not do: 5 and 13 are modes, but 6 to 12 between them are not.
  for (const CodecMode known : kCodecModes)
    if (known == mode) return true;
  return false;
}

ConversionResult ConvertStream(ByteSource& source, ByteSink& sink, const StreamOptions& options) {
  ConversionResult result;
  // Checked before the input's kind is known, so an unknown mode is refused even for a container,
  // which brings its own.
  if (!IsCodecMode(options.codecMode))
    return Failed(result, ConversionStatus::kInvalidArgument, FailureDetail::kUnknownMode);
  // The limit itself is allowed: 16384 passes, 16385 is refused.
  if (options.decisionDelay > kMostDecisionDelay)
    return Failed(result, ConversionStatus::kInvalidArgument);

  // The streams keep only state bits; the buffers are asked directly for the error number and to
  // tell a failed read from an early end.
  SourceBuffer inputBuffer(source);
  SinkBuffer outputBuffer(sink);
  std::istream input(&inputBuffer);
  std::ostream output(&outputBuffer);

  result.detection = DetectInputFormat(input, options.padding);
  // Comes before the verdict on the format, since a header cut off by a read error could pass for
  // an invalid one.
  if (inputBuffer.failed())
    return Failed(result, ConversionStatus::kFileAccess, FailureDetail::kReadError,
                  inputBuffer.error());
  if (!result.detection.accepted()) return Failed(result, ConversionStatus::kInvalidFormat);

  // Both libraries must bind whatever the direction: a WAV input fails here when only the decoder
  // is missing, even with a decision delay that bypasses the encoder entry.
  CodecBinding codec;
  if (const CodecLoadFailure failure = BindCodecLibraries(codec, options.codecDirectory);
      failure != CodecLoadFailure::kNone)
    return Failed(result, ConversionStatus::kLoadLibraries, DetailOf(failure));

  // Works on a copy, so the result's detection keeps what the header said while a WAV input takes
  // its mode from the options.
  AudioParams params = result.detection.params;
  if (!result.detection.isContainer()) params.codecMode = options.codecMode;
  result.codecMode = params.codecMode;

  try {
    const PipelineCounts counts = result.detection.isContainer()
                                      ? DecodeToWav(input, output, codec, params, options.progress)
                                      : EncodeToContainer(input, output, codec, params,
                                                          options.decisionDelay, options.progress);
    // An exception skips both counts, so a cancelled run reports zero; a read or write failure
    // found further down keeps them.
    result.payloadBytesIn = counts.read;
    result.payloadBytesOut = counts.written;
  } catch (const ConversionCancelled&) {
    return Failed(result, ConversionStatus::kCancelled);
  } catch (const ConversionError& error) {
    return Failed(result, ConversionStatus::kFileAccess, error.detail());
  } catch (const std::bad_alloc&) {
    return Failed(result, ConversionStatus::kFileAccess, FailureDetail::kNoMemory);
  } catch (...) {
    // Also takes the pipelines' plain "Bad format" error and anything a progress callback throws.
    return Failed(result, ConversionStatus::kFileAccess);
  }

  // A short input is no failure (its payload just ends early), but a read
  // that failed is, and so is an input that lost its place; so is a write
  // that failed (a full disk, say), which leaves a file that claims to be
  // complete but is not.
  if (inputBuffer.failed() || input.bad())
    return Failed(result, ConversionStatus::kFileAccess, FailureDetail::kReadError,
                  inputBuffer.error());
  // The buffer is asked again after the flush, because handing on the last bytes may be the first
  // write to fail.
  if (outputBuffer.failed() || output.flush().fail() || outputBuffer.failed())
    return Failed(result, ConversionStatus::kFileAccess, FailureDetail::kWriteError,
                  outputBuffer.error());
  return result;
}

ConversionResult ProbeStream(ByteSource& source, ChunkPadding padding) {
  ConversionResult result;
  SourceBuffer inputBuffer(source);
  std::istream input(&inputBuffer);
  result.detection = DetectInputFormat(input, padding);
  if (inputBuffer.failed())
    return Failed(result, ConversionStatus::kFileAccess, FailureDetail::kReadError,
                  inputBuffer.error());
  if (!result.detection.accepted()) return Failed(result, ConversionStatus::kInvalidFormat);
  // A WAV input carries no codec mode, so the field stays 0 for it.
  if (result.detection.isContainer()) result.codecMode = result.detection.params.codecMode;
  return result;
}

ConversionResult ProbeFile(const char* inputPath, ChunkPadding padding) {
  ConversionResult result;
  // A std::string cannot be built from a null pointer, so null becomes an empty path.
  const std::string path = inputPath ? inputPath : "";
  OpenFile input;
  if (!platform::IsDirectory(path)) input.file = std::fopen(path.c_str(), "rb");
  if (!input.file)
    return Failed(result, ConversionStatus::kCannotOpenInput, FailureDetail::kNone, errno);
  // The source borrows the file; `input` closes it on return, after the probe has finished.
  StdioSource source(input.file);
  return ProbeStream(source, padding);
}

ConversionResult ConvertPaths(const char* inputPath, const char* outputPath,
                              const StreamOptions& options, const BeforeClose& beforeClose) {
  ConversionResult result;
  const std::string inputCopy = inputPath ? inputPath : "";
  const std::string outputCopy = outputPath ? outputPath : "";
  OpenFile input, output;
  // Every return below goes through here, so the callback hears of refusals as well as finished
  // runs, once each. Closing a file that was never opened, or is closed already, has no effect.
  const auto Ended = [&](ConversionResult& ended) -> ConversionResult {
    if (beforeClose) beforeClose(ended);
    output.Close();
    input.Close();
    return ended;
  };

  // Refused before either file is touched.
  if (!IsCodecMode(options.codecMode))
    return Ended(Failed(result, ConversionStatus::kInvalidArgument, FailureDetail::kUnknownMode));
  // ConvertStream repeats both checks, but by then the output would already be truncated.
  if (options.decisionDelay > kMostDecisionDelay)
    return Ended(Failed(result, ConversionStatus::kInvalidArgument));

  // A directory opens as a stream on some systems but holds no bytes to read.
  if (!platform::IsDirectory(inputCopy)) input.file = std::fopen(inputCopy.c_str(), "rb");
  if (!input.file)
    return Ended(Failed(result, ConversionStatus::kCannotOpenInput, FailureDetail::kNone, errno));

  // Creating the output truncates it: when it is the input under another
  // name, that would destroy the input before a byte of it was read.
  if (platform::SameFile(inputCopy, outputCopy))
    return Ended(Failed(result, ConversionStatus::kCannotCreateOutput, FailureDetail::kSameFile));

  // Nothing below deletes the output: when the input then proves to be of an invalid format, an
  // existing file at this path has already lost its contents.
  output.file = std::fopen(outputCopy.c_str(), "wb");
  if (!output.file)
    return Ended(
        Failed(result, ConversionStatus::kCannotCreateOutput, FailureDetail::kNone, errno));

  StdioSource source(input.file);
  // Made before anything is written, because the sink takes the file's current position as the
  // start it moves back to.
  StdioSink sink(output.file);
  result = ConvertStream(source, sink, options);

  // Closing hands the last buffered bytes to the system, which may refuse
  // them; only a run that went well up to here has bytes left to lose.
  if (result.ok() && !output.Close())
    Failed(result, ConversionStatus::kFileAccess, FailureDetail::kWriteError, errno);
  return Ended(result);
}

ConversionResult Convert(const char* inputPath, const char* outputPath,
                         const ConversionOptions& options) {
  // Fields not set below keep their defaults: mode 0, no decision delay and no chunk padding.
  StreamOptions streamOptions;
  streamOptions.codecDirectory = options.codecDirectory;
  // An empty callback must stay empty: wrapped in the lambda it would look callable and throw at
  // the first read. Capturing `options` by reference works because the conversion ends before this
  // function returns.
  if (options.progress)
    streamOptions.progress = [&](std::uint64_t read, std::uint64_t) {
      options.progress(read);
      // This callback returns nothing, so it cannot cancel the run.
      return true;
    };
  return ConvertPaths(inputPath, outputPath, streamOptions, options.beforeClose);
}

}  // namespace nuv
