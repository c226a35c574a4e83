// At most one line a second per kind, for log lines that a stranger, a peer or a device
// can cause at will (junk on a link, connections opened and closed in a loop).
//
// `rate_limit` decides for each line of a kind whether it may be written now and counts
// the lines it held back since the last one written, so the next line written can say
// how many there were. The first line of a kind is always written. The kinds are a few
// fixed texts chosen by the code, so the table stays small.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>

namespace base {

class rate_limit {
public:
    // Milliseconds on a clock that never goes back.
    using clock = std::function<int64_t()>;

    rate_limit();
    explicit rate_limit(clock now);

    // True when a line of this kind may be written now; held_back is then the number of
    // lines of the kind held back since the last one written.
    bool allow(const std::string& kind, unsigned long& held_back);

    // The text that ends a line written after held_back lines were held back: empty for
    // none, else " (N similar lines held back)".
    static std::string held_back_note(unsigned long held_back);

    static constexpr int64_t kPeriodMs = 1000;

private:
    struct kind_state {
        int64_t last_written = 0;
        unsigned long held_back = 0;
    };
    clock m_now;
    std::map<std::string, kind_state> m_kinds;
};

}  // namespace base
