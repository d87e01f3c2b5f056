// Where a finished trial's row goes: the data file on the desktop, the page in the browser. The
// form's bookkeeping (TTrialLog) writes through this, so it is the same on both.
#pragma once

#include <string>

struct TTrialRecord;

class TTrialSink {
public:
    virtual ~TTrialSink() = default;
    // Keeps Record's row; "" once it is safe, else the error to show.
    virtual std::string Append(const TTrialRecord& Record) = 0;
};
