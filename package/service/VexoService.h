#pragma once

#include <QCoreApplication>

#include "qtservice.h"

// The service shell: an empty event loop between a start and a stop.
class VexoService : public QtService<QCoreApplication> {
 public:
  VexoService(int argc, char** argv, const QString& name);
  ~VexoService() override;

 protected:
  void start() override;
  void stop() override;
  void pause() override;
  void resume() override;
  void createApplication(int& argc, char** argv) override;
  int executeApplication() override;
};
