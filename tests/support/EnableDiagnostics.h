#pragma once

#include <QLoggingCategory>

// The program's diagnostics are off by default; a test that expects one of them (through
// QTest::ignoreMessage) turns them on for its whole run by including this header.
namespace testsupport
{
inline const bool diagnosticsEnabled = [] {
    QLoggingCategory::setFilterRules(QStringLiteral("orvex.*.debug=true\norvex.*.info=true"));
    return true;
}();
} // namespace testsupport
