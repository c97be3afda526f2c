/*
 * Runs an empty Qt event loop as a service: createApplication makes the QCoreApplication, which
 * must exist before executeApplication enters its loop, while start and stop log their own names.
 */
#include "VexoService.h"

#include <QDebug>

VexoService::VexoService(int argc, char** argv, const QString& name)
    : QtService<QCoreApplication>(argc, argv, name) {}

VexoService::~VexoService() {}

void VexoService::start() { qDebug() << Q_FUNC_INFO; }

void VexoService::stop() { qDebug() << Q_FUNC_INFO; }

void VexoService::pause() {}

void VexoService::resume() {}

void VexoService::createApplication(int& argc, char** argv) { app = new QCoreApplication(argc, argv); }

int VexoService::executeApplication() { return QCoreApplication::exec(); }
