#include "VexoService.h"
#include "vxplatform/process_life.h"

int main(int argc, char** argv) {
  // A stop ends a command at once; the running service takes its stop signals itself.
  vxplatform::installStopSignals();
  VexoService service(argc, argv, "VexoService");
  service.setServiceDescription("vexo service test");
  service.setServiceFlags(QtServiceBase::CanBeSuspended);
  return service.exec();
}
