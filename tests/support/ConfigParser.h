#pragma once
// INI files as Python's configparser reads them.

#include <QString>
#include <QStringList>

namespace vxtest {

// "section.key=value" for every entry (names as written), sorted; one "<python failed: ...>" entry when
// configparser cannot read the file.
QStringList configParserEntries(const QString& file);

}  // namespace vxtest
