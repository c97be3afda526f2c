#include "VexoService.h"

int main(int argc, char** argv) {
  VexoService service(argc, argv, "VexoService");
  service.setServiceDescription("vexo service test");
  service.setServiceFlags(QtServiceBase::CanBeSuspended);
  return service.exec();
}
