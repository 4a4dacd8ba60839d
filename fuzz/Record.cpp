// Parses arbitrary plaintexts as records; whatever parses must rebuild to the same bytes (with the
// reserved video bytes zeroed) and parse again to the same record.
#include <cstdint>
#include <cstdlib>

#include "kit/NorvaleError.hpp"
#include "kit/Record.hpp"

using namespace norvale;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const ByteView input(data, size);
    Record record;
    try {
        record = Record::parse(input);
    } catch (const NorvaleError& e) {
        if (e.kind() != NorvaleError::Kind::badRecord) std::abort();
        return 0;
    }
    Bytes rebuilt;
    if (auto j = record.json()) {
        rebuilt = Record::jsonPlaintext(j->text);
    } else if (auto v = record.video()) {
        const auto prefix = Record::videoPrefix(v->header);
        rebuilt.assign(prefix.begin(), prefix.end());
        rebuilt.insert(rebuilt.end(), v->image.begin(), v->image.end());
    } else if (auto a = record.audio()) {
        rebuilt = Record::audioPlaintext(a->header, a->samples);
    } else {
        if (record.unknown()->type != data[0]) std::abort();
        return 0;
    }
    Bytes expected(input.begin(), input.end());
    if (record.video()) expected[15] = expected[16] = 0;
    if (rebuilt != expected || !(Record::parse(rebuilt) == record)) std::abort();
    return 0;
}
