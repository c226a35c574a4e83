// LineAttributes is the caller information of one line: what the screener typed about the
// caller. The line model keeps one per line; the caller-information editor edits the
// selected one. On the wire it is an ancillary_data document with these attributes and
// line_id. A plain value, passed by reference in the line model's signals.
#pragma once

#include <QString>

struct LineAttributes {
    QString name;
    QString location;
    QString topic;
    QString notes;
    int genderidx = 0;
    QString gender = QStringLiteral("unknown");
    int moodidx = 0;
    QString mood = QStringLiteral("neutral");
};
