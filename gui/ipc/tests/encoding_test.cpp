#include <QTest>
class Empty : public QObject { Q_OBJECT };
QTEST_GUILESS_MAIN(Empty)
#include "encoding_test.moc"
