#pragma once
// Counts the QObjects alive, by Qt's own object hooks (the ones debugging tools use), so
// a test can tell whether building and destroying a widget leaves objects behind that
// nobody owns any more.

#include <QObject>
#include <QSet>
#include <QStringList>
#include <QtGlobal>

// Qt Core's hook table; the indices below are those of its stable hook layout.
extern quintptr Q_CORE_EXPORT qtHookData[];

class ObjectCensus {
 public:
  ObjectCensus() {
    live().clear();
    previous_add_ = qtHookData[kAddQObject];
    previous_remove_ = qtHookData[kRemoveQObject];
    qtHookData[kAddQObject] = reinterpret_cast<quintptr>(&on_add);
    qtHookData[kRemoveQObject] = reinterpret_cast<quintptr>(&on_remove);
  }
  ~ObjectCensus() {
    qtHookData[kAddQObject] = previous_add_;
    qtHookData[kRemoveQObject] = previous_remove_;
  }
  ObjectCensus(const ObjectCensus &) = delete;
  ObjectCensus &operator=(const ObjectCensus &) = delete;

  // The classes of the objects made since the census began and still alive, for a
  // message that says what was left behind.
  QStringList alive_classes() const {
    QStringList names;
    for (QObject *object : live()) names << QString::fromLatin1(object->metaObject()->className());
    names.sort();
    return names;
  }

  // Objects made since the census began and still alive, of class T.
  template <typename T>
  int alive() const {
    int n = 0;
    for (QObject *object : live())
      if (qobject_cast<T *>(object)) ++n;
    return n;
  }

 private:
  static constexpr int kAddQObject = 3;
  static constexpr int kRemoveQObject = 4;
  static QSet<QObject *> &live() {
    static QSet<QObject *> objects;
    return objects;
  }
  static void on_add(QObject *object) { live().insert(object); }
  static void on_remove(QObject *object) { live().remove(object); }

  quintptr previous_add_ = 0;
  quintptr previous_remove_ = 0;
};
