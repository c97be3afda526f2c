#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>
#include <QString>

#include <algorithm>
#include <deque>
#include <vector>

// Writes one compact JSON object into `out`; members appear in the order they are added.
class VexoJsonObjectWriter {
 public:
  explicit VexoJsonObjectWriter(QByteArray& out) : m_out(out) { m_out.append('{'); }
  ~VexoJsonObjectWriter() { m_out.append('}'); }
  VexoJsonObjectWriter(const VexoJsonObjectWriter&) = delete;
  VexoJsonObjectWriter& operator=(const VexoJsonObjectWriter&) = delete;

  VexoJsonObjectWriter& add(const char* key, int value) {
    name(key);
    m_out.append(QByteArray::number(value));
    return *this;
  }
  VexoJsonObjectWriter& add(const char* key, bool value) {
    name(key);
    m_out.append(value ? "true" : "false");
    return *this;
  }
  VexoJsonObjectWriter& add(const char* key, const QString& value) {
    name(key);
    m_out.append('"');
    for (const char c : value.toUtf8()) {
      const unsigned char u = static_cast<unsigned char>(c);
      if (c == '"' || c == '\\') {
        m_out.append('\\').append(c);
      } else if (u < 0x20) {
        static const char hex[] = "0123456789abcdef";
        m_out.append("\\u00").append(hex[u >> 4]).append(hex[u & 15]);
      } else {
        m_out.append(c);
      }
    }
    m_out.append('"');
    return *this;
  }

 private:
  void name(const char* key) {
    if (m_bHasMember) m_out.append(',');
    m_bHasMember = true;
    m_out.append('"').append(key).append("\":");
  }

  QByteArray& m_out;
  bool m_bHasMember = false;
};

// The records of one list store, oldest first, each with the revision of its last change (a
// number that grows with every merge and load, so a record sent earlier can be told from the
// same record changed since).
//
// Traits supplies the record type and its rules:
//   using Record = ...;
//   static bool matches(const Record& stored, const Record& incoming);  // merge key
//   static void assign(Record& stored, const Record& incoming);         // a match takes the new values
//   static Record make(const Record& incoming);                         // a record for the end of the list
//   static bool toJson(const Record& record, QByteArray& out);          // appends one object (keys in
//                                                                        // ascending order); false: left
//                                                                        // out of the text, nothing written
//   static Record fromJson(const QJsonValue& element);                  // one stored element
template <class Traits>
class VexoRecordList {
 public:
  using Record = typename Traits::Record;
  static constexpr int kMaxCount = 1000;

  struct Item {
    Record data;
    quint64 revision;
  };

  int size() const { return static_cast<int>(m_items.size()); }
  bool empty() const { return m_items.empty(); }
  const Item& at(int index) const { return m_items[static_cast<size_t>(index)]; }

  // Every matching record takes the incoming values in place. Without a match a new record is
  // appended; at a full list the oldest one goes first (one only, so a longer loaded list keeps
  // its length). Gives the revision the change was stamped with.
  quint64 merge(const Record& incoming) {
    const quint64 revision = ++m_lastRevision;
    bool matched = false;
    for (Item& item : m_items) {
      if (!Traits::matches(item.data, incoming)) continue;
      Traits::assign(item.data, incoming);
      item.revision = revision;
      matched = true;
    }
    if (matched) return revision;
    if (size() >= kMaxCount) m_items.pop_front();
    m_items.push_back(Item{Traits::make(incoming), revision});
    return revision;
  }

  template <class Pred>
  const Item* findFirst(Pred pred) const {
    auto it = std::find_if(m_items.begin(), m_items.end(), [&](const Item& item) { return pred(item.data); });
    return it == m_items.end() ? nullptr : &*it;
  }

  // Removes the first record for which pred holds; true when one was removed.
  template <class Pred>
  bool removeFirst(Pred pred) {
    auto it = std::find_if(m_items.begin(), m_items.end(), [&](const Item& item) { return pred(item.data); });
    if (it == m_items.end()) return false;
    m_items.erase(it);
    return true;
  }

  // Changes records in place without a new revision (marks that are not data).
  template <class Fn>
  void forEach(Fn fn) {
    for (Item& item : m_items) fn(item.data);
  }

  // Removes every record whose revision is one of `revisions`; gives how many went.
  int removeRevisions(const std::vector<quint64>& revisions) {
    if (revisions.empty()) return 0;
    std::vector<quint64> sorted(revisions);
    std::sort(sorted.begin(), sorted.end());
    const size_t before = m_items.size();
    m_items.erase(std::remove_if(m_items.begin(), m_items.end(),
                                 [&](const Item& item) {
                                   return std::binary_search(sorted.begin(), sorted.end(), item.revision);
                                 }),
                  m_items.end());
    return static_cast<int>(before - m_items.size());
  }

  void clear() { m_items.clear(); }

  // The list text: the empty text for an empty list, else a compact JSON array of the records
  // that Traits writes, in list order. `written` receives their revisions.
  QString toText(std::vector<quint64>* written = nullptr) const {
    if (written) written->clear();
    if (m_items.empty()) return QString();
    QByteArray out;
    out.reserve(static_cast<int>(m_items.size()) * 128 + 2);
    out.append('[');
    for (const Item& item : m_items) {
      const int mark = out.size();
      if (mark > 1) out.append(',');
      if (!Traits::toJson(item.data, out)) {
        out.truncate(mark);
        continue;
      }
      if (written) written->push_back(item.revision);
    }
    out.append(']');
    return QString::fromUtf8(out);
  }

  // Appends the records of a stored text behind the current ones, without a limit. False when
  // the text is not a JSON array (nothing is appended then).
  bool appendFromText(const QString& text) {
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8());
    if (!doc.isArray()) return false;
    const QJsonArray array = doc.array();
    for (const QJsonValue& element : array) m_items.push_back(Item{Traits::fromJson(element), ++m_lastRevision});
    return true;
  }

 private:
  std::deque<Item> m_items;
  quint64 m_lastRevision = 0;
};
