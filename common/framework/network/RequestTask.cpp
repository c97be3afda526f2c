/*
 * Gives RequestTask its default construction, memberwise copying and destruction, defined out of
 * line.
 */
#include "framework/network/RequestTask.h"

RequestTask::RequestTask() = default;

RequestTask::RequestTask(const RequestTask& other) = default;

RequestTask& RequestTask::operator=(const RequestTask& other) = default;

RequestTask::~RequestTask() = default;
