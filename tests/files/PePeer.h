#pragma once
// pefile (Debian python3-pefile) as the peer reader of the PE files we write.

#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include "PeBuilder.h"
#include "support/TestEnv.h"

namespace petest {

QByteArray toBytes(const Bytes& bytes);

// Files of PE images below the test's platform root.
class PeFileTest : public vxtest::PlatformRootTest {
 protected:
  // Writes the file below the root (replacing it); gives its path.
  QString save(const QString& name, const QByteArray& content);
  static QByteArray read(const QString& path);  // "<missing>" when it cannot be read
};

// What pefile reads of the file (peinfo.py beside this file): warnings, sections, resources
// with their MD5 and the version resources; an empty object, with pefile's error in *error,
// when it cannot read the file.
QJsonObject pefileRead(const QString& path, QString* error = nullptr);

}  // namespace petest
