// Arbitrary bytes as what a peer of the single-instance socket sends, cut into pieces of sizes the
// input chooses. The reader must hold to the one rule whatever the cuts: the window is shown only for
// the request line, and no more than a line is ever waited on.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "app/SingleInstance.hpp"

using namespace norvale;
using Verdict = SingleInstance::RequestReader::Verdict;

namespace {

Verdict expected(std::string_view sent) {
    const size_t end = sent.find('\n');
    if (end == std::string_view::npos) return sent.size() > SingleInstance::maxLine ? Verdict::refused : Verdict::waiting;
    if (end + 1 > SingleInstance::maxLine) return Verdict::refused;
    return sent.substr(0, end + 1) == SingleInstance::request ? Verdict::show : Verdict::refused;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    // The first byte sets the cuts: pieces of 1 to 16 bytes, or the rest at once.
    const size_t piece = data[0] % 17 == 0 ? size : data[0] % 17;
    const std::string_view sent(reinterpret_cast<const char*>(data + 1), size - 1);
    SingleInstance::RequestReader reader;
    Verdict verdict = Verdict::waiting;
    for (size_t at = 0; at < sent.size(); at += piece) verdict = reader.take(sent.substr(at, piece));
    if (verdict != expected(sent)) std::abort();
    return 0;
}
