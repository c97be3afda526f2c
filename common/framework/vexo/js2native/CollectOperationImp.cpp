/*
 * Turns the pages' favourites commands into calls on the one shared favourites entry. Execute
 * looks up the action by name, and the chosen method reads its fields from the JSON argument. Only
 * the two questions, the whole list and whether a favourite is held, send a reply; adding and
 * deleting finish silently.
 */
#include "vexo/js2native/CollectOperationImp.h"

#include <QJsonArray>
#include <QJsonObject>

#include "framework/utils/JsonFieldRule.h"
#include "framework/vexo/collect/VexoPlayerCollectEntry.h"

CollectOperationImp::CollectOperationImp() = default;

CollectOperationImp::~CollectOperationImp() = default;

void CollectOperationImp::Execute(const QString& module, const QList<QVariant>& args, VXCefWidgetDelegate* delegate) {
  // Built once, at the first call. A new action needs a row here as well as a method with the same
  // signature.
  static const Action<CollectOperationImp> kActions[] = {
      {"add", &CollectOperationImp::addCollect},           {"del", &CollectOperationImp::delCollect},
      {"getAll", &CollectOperationImp::getAllCollect},     {"delAll", &CollectOperationImp::delAllCollect},
      {"contains", &CollectOperationImp::containsCollect},
  };
  dispatchAction(this, kActions, module, args, delegate);
}

// Each element of "data" becomes one favourite; whether it is kept is the store's decision.
void CollectOperationImp::addCollect(const QString&, const QString&, const QJsonValue& argument, VXCefWidgetDelegate*) {
  // If "data" is missing or is not an array, this is an empty array and nothing is added.
  const QJsonArray data = argument.toObject().value(QLatin1String("data")).toArray();
  for (const QJsonValue& element : data) {
    const QJsonObject entry = element.toObject();
    VexoPlayerCollectData record;
    record.vid = JsonFieldRule::intField(entry, QStringLiteral("vid"), 0);
    record.pid = JsonFieldRule::intField(entry, QStringLiteral("pid"), 0);
    record.createTime = JsonFieldRule::textField(entry, QStringLiteral("createTime"));
    record.vType = JsonFieldRule::intField(entry, QStringLiteral("vType"), 0);
    // Handed over one by one, so a list of three favourites means three separate updates.
    VexoPlayerCollectEntry::getInstance()->update(record, true);
  }
}

void CollectOperationImp::delCollect(const QString&, const QString&, const QJsonValue& argument, VXCefWidgetDelegate*) {
  const QJsonObject object = argument.toObject();
  // One id is enough: vid 7 with pid 0 removes the first favourite whose vid is 7, whatever its
  // pid.
  VexoPlayerCollectEntry::getInstance()->clearOne(JsonFieldRule::intField(object, QStringLiteral("vid"), 0),
                                                  JsonFieldRule::intField(object, QStringLiteral("pid"), 0));
}

void CollectOperationImp::getAllCollect(const QString& module, const QString& action, const QJsonValue&,
                                        VXCefWidgetDelegate* delegate) {
  // Without a delegate there is nobody to answer, so the list is not even turned into text.
  if (!delegate) return;
  replyDirect(delegate, replyEvent(module, action), 200, VexoPlayerCollectEntry::getInstance()->getAllCollectInLocal());
}

void CollectOperationImp::delAllCollect(const QString&, const QString&, const QJsonValue&, VXCefWidgetDelegate*) {
  VexoPlayerCollectEntry::getInstance()->clearAll();
}

void CollectOperationImp::containsCollect(const QString& module, const QString& action, const QJsonValue& argument,
                                          VXCefWidgetDelegate* delegate) {
  const QJsonObject object = argument.toObject();
  // Either id may match: asking for vid 3 and pid 9 finds a stored favourite with vid 3 and pid 4.
  const bool contained = VexoPlayerCollectEntry::getInstance()->isContainsCollect(
      JsonFieldRule::intField(object, QStringLiteral("vid"), 0),
      JsonFieldRule::intField(object, QStringLiteral("pid"), 0));
  replyDirect(delegate, replyEvent(module, action), 200, contained);
}
