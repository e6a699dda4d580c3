// data: URIs (RFC 2397): DecodeDataURI turns one into a memory stream, with a base64 payload
// (bytes outside the base64 alphabet are skipped) or a percent-encoded one. TReadOnlyStream
// reads a caller's buffer without copying it. Used by the SVG back end's image loader and the
// HTML document's image loading.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "base/Base.Streams.h"

// A stream over a caller's buffer, which must outlive it; writing raises EStreamError.
class TReadOnlyStream : public TReadOnlyMemoryStream {
 public:
  TReadOnlyStream(const void* Data, int32_t Size) : TReadOnlyMemoryStream(Data, Size < 0 ? 0 : Size) {}
};

// True with a new stream at position 0 holding the decoded payload; false with Stream null
// when URI is not a usable data: URI or decodes to nothing. A base64 payload is selected by
// ";base64," alone. In a percent-encoded payload "%hh" is one byte and every other byte,
// "+" included, stands for itself.
bool DecodeDataURI(std::string_view URI, std::unique_ptr<TMemoryStream>& Stream);

// Appends the percent-decoded bytes of S from the 0-based position Start to its end.
void WritePercentDecoded(TMemoryStream& Stream, std::string_view S, size_t Start);
