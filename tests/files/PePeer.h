#pragma once
// pefile (Debian python3-pefile) as the peer reader of the PE files we write.

#include <QJsonObject>
#include <QString>

namespace petest {

// What pefile reads of the file (peinfo.py beside this file): warnings, sections, resources
// with their MD5 and the version resources; an empty object, with pefile's error in *error,
// when it cannot read the file.
QJsonObject pefileRead(const QString& path, QString* error = nullptr);

}  // namespace petest
