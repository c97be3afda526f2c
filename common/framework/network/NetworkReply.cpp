/*
 * Hands finished requests on as the requestFinished signal, either directly through replyResult()
 * or when a ReplyResultEventType event is delivered to this object.
 */
#include "framework/network/NetworkReply.h"

#include <QEvent>

#include "framework/base/CommonDefine.h"

namespace {

// An event that carries one finished request right after its header.
struct ReplyResultEvent : QEvent {
  RequestTask task;
};

}  // namespace

NetworkReply::NetworkReply(bool bBatch, QObject* parent) : QObject(parent), m_bBatch(bBatch) {}

NetworkReply::~NetworkReply() = default;

bool NetworkReply::isBatchRequest() const { return m_bBatch; }

void NetworkReply::replyResult(const RequestTask& task, bool bUnused) {
  Q_UNUSED(bUnused);
  emit requestFinished(task);
}

bool NetworkReply::event(QEvent* e) {
  // The cast below relies on the type number alone, so an event with this type must be a
  // ReplyResultEvent.
  if (e->type() == ReplyResultEventType) {
    emit requestFinished(static_cast<ReplyResultEvent*>(e)->task);
    return true;
  }
  return QObject::event(e);
}
