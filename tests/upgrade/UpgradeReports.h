#pragma once
// What the update logic tells the host's report callback around an installer attempt, as the update tests
// record it.

#include <QString>
#include <ostream>
#include <vector>

#include "framework/vexo/upgrade/VexoUpgradeLogic.h"

namespace upgradetest {

struct Report {
  QString version, type, second, first;
  int code;
  bool before;
  bool operator==(const Report& o) const {
    return version == o.version && type == o.type && second == o.second && first == o.first && code == o.code &&
           before == o.before;
  }
};

inline void PrintTo(const Report& r, std::ostream* os) {
  *os << r.version.toStdString() << ',' << r.type.toStdString() << ',' << r.second.toStdString() << ','
      << r.first.toStdString() << ',' << r.code << ',' << r.before;
}

// Sets the logic's report callback to append each report to `reports`.
inline void recordReports(VexoUpgradeLogic& logic, std::vector<Report>& reports) {
  logic.setReportCallback([&reports](QString v, QString t, QString second, QString first, int code, bool before) {
    reports.push_back({v, t, second, first, code, before});
    return true;
  });
}

}  // namespace upgradetest
