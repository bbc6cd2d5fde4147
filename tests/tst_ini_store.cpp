/*
 * Checks two INI readers and writers against hand-written files in one temporary folder.
 * TNewInifile finds a section by a header match that folds only ASCII case and a key by looking
 * for 'key=' anywhere in a line; it keeps every write in memory until Close, which then writes the
 * whole file with CR LF line ends and reports failure through its return value and an optional
 * error text. PlainIniFile trims blanks, matches names whole and writes to disk at each call. Each
 * data-driven slot takes its rows from the _data slot of the same name.
 */
#include "common/ini_store.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using common::PlainIniFile;
using common::TNewInifile;

class TestIniStore : public QObject {
    Q_OBJECT

private:
    // Shared by every slot and removed with the test object; counter_ keeps the file names apart.
    QTemporaryDir dir_;

    // Each call makes a new storeN.ini; the QFile closes when the function returns, so the bytes
    // are on disk before the caller opens the path.
    QString WriteFile(const QByteArray &content)
    {
        const QString path = dir_.filePath(QString("store%1.ini").arg(counter_++));
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write(content);
        return path;
    }
    // Gives an empty array when the file does not exist, which the writes rows rely on before
    // Close.
    static QByteArray ReadFile(const QString &path)
    {
        QFile file(path);
        file.open(QIODevice::ReadOnly);
        return file.readAll();
    }
    int counter_ = 0;

private slots:
    void readString_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("section");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("expected");

        QTest::newRow("lower-case header") << QByteArray("[main]\r\nSyn Mode=2\r\n") << "Main"
                                           << "Syn Mode"
                                           << "2";
        QTest::newRow("key in capitals") << QByteArray("[main]\r\nSyn Mode=2\r\n") << "MAIN"
                                         << "SYN MODE"
                                         << "2";
        // 'Mode=' lies inside 'Syn Mode=', so a shorter key matches a longer one.
        QTest::newRow("key found as a substring")
            << QByteArray("[Main]\r\nSyn Mode=2\r\n") << "Main"
            << "Mode"
            << "2";
        // '10=b' holds '0=' and comes first, so key 0 reads b instead of a.
        QTest::newRow("first line holding key=") << QByteArray("[S]\r\n10=b\r\n0=a\r\n") << "S"
                                                 << "0"
                                                 << "b";
        // The blank before = means 'key=' is not in the line, so the default comes back.
        QTest::newRow("blanks around = do not match") << QByteArray("[S]\r\nkey = v\r\n") << "S"
                                                      << "key"
                                                      << "default";
        // A folder name with "[" must not hide the keys below it.
        QTest::newRow("[ in a value does not end the section")
            << QByteArray("[Main]\r\nOutput Path=/home/u/Movies [HD]/\r\nProfile=2\r\n") << "Main"
            << "Profile"
            << "2";
        QTest::newRow("value with [ read whole")
            << QByteArray("[Main]\r\nOutput Path=/home/u/Movies [HD]/\r\n") << "Main"
            << "Output Path"
            << "/home/u/Movies [HD]/";
        QTest::newRow("a value that looks like a header is no header")
            << QByteArray("[S]\r\na=[T]\r\n[T]\r\nb=2\r\n") << "T"
            << "b"
            << "2";
        // A present key with nothing after = gives the empty string, not the default.
        QTest::newRow("empty rest is not the default") << QByteArray("[S]\r\na=\r\n") << "S"
                                                       << "a"
                                                       << "";
        QTest::newRow("value kept untrimmed") << QByteArray("[S]\r\na= v \r\n") << "S"
                                              << "a"
                                              << " v ";
        QTest::newRow("missing section") << QByteArray("[S]\r\na=1\r\n") << "T"
                                         << "a"
                                         << "default";
        QTest::newRow("key of the next section not seen")
            << QByteArray("[S]\r\nx=1\r\n[T]\r\na=2\r\n") << "S"
            << "a"
            << "default";
        // CR, LF and CR LF each end a line, and the last line needs no break.
        QTest::newRow("lone CR and LF split lines") << QByteArray("[S]\ra=1\nb=2") << "S"
                                                    << "b"
                                                    << "2";
        // Header and section name differ in non-ASCII bytes as well as in x/X; only the ASCII
        // letters are folded, so no section matches.
        QTest::newRow("only A to Z are lowered")
            << QByteArray("[\xc3\x84x]\r\na=1\r\n") << "\xc3\xa4X"
            << "a"
            << "default";
        QTest::newRow("non-ASCII value") << QByteArray("[S]\r\np=/home/J\xc3\xbcrgen\r\n") << "S"
                                         << "p"
                                         << "/home/J\xc3\xbcrgen";
        QTest::newRow("no file") << QByteArray() << "S"
                                 << "a"
                                 << "default";
    }
    void readString()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, section);
        QFETCH(QString, key);
        QFETCH(QString, expected);
        // A null array stands for no file: the path names a file that is never written.
        const QString path = content.isNull() ? dir_.filePath("missing.ini") : WriteFile(content);
        TNewInifile store(path);
        QCOMPARE(store.ReadString(section, key, "default"), expected);
    }

    void readNumbers_data()
    {
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<int>("integer"); // read with default 7
        QTest::addColumn<int>("boolean"); // 1 true, 0 false, -1 the default
        QTest::newRow("-1") << QByteArray("-1") << -1 << 1;
        QTest::newRow("2") << QByteArray("2") << 2 << 1;
        // 'true' and 'false' in any case count as booleans but not as integers, so ReadInteger
        // gives the default 7.
        QTest::newRow("true") << QByteArray("true") << 7 << 1;
        QTest::newRow("TRUE") << QByteArray("TRUE") << 7 << 1;
        QTest::newRow("0") << QByteArray("0") << 0 << 0;
        QTest::newRow("FALSE") << QByteArray("FALSE") << 7 << 0;
        QTest::newRow("yes") << QByteArray("yes") << 7 << -1;
        QTest::newRow("empty") << QByteArray("") << 7 << -1;
        QTest::newRow("1.5") << QByteArray("1.5") << 7 << -1;
    }
    void readNumbers()
    {
        QFETCH(QByteArray, value);
        QFETCH(int, integer);
        QFETCH(int, boolean);
        TNewInifile store(WriteFile("[S]\r\nk=" + value + "\r\n"));
        QCOMPARE(store.ReadInteger("S", "k", 7), integer);
        // The text is no boolean, so both defaults are tried to show that each comes back
        // unchanged.
        if (boolean < 0) {
            QCOMPARE(store.ReadBool("S", "k", true), true);
            QCOMPARE(store.ReadBool("S", "k", false), false);
        } else {
            // The opposite default is passed, so a returned default would fail the compare.
            QCOMPARE(store.ReadBool("S", "k", !boolean), bool(boolean));
        }
        // A missing key gives the defaults through their texts.
        QCOMPARE(store.ReadInteger("S", "none", 7), 7);
        QCOMPARE(store.ReadBool("S", "none", true), true);
        QCOMPARE(store.ReadBool("S", "none", false), false);
    }

    void writes_data()
    {
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<QStringList>("writes"); // section|key|value
        QTest::addColumn<QByteArray>("after");

        // Each new key goes right under the section header, above the lines already there, so
        // three writes come out in reverse order.
        QTest::newRow("new keys go on top, last first")
            << QByteArray("[S]\r\nx=1\r\n") << QStringList{"S|a|1", "S|b|2", "S|c|3"}
            << QByteArray("[S]\r\nc=3\r\nb=2\r\na=1\r\nx=1\r\n");
        // A new section goes after the file's last line.
        QTest::newRow("missing section appended at the end")
            << QByteArray("[S]\r\nx=1\r\n") << QStringList{"T|a|1"}
            << QByteArray("[S]\r\nx=1\r\n[T]\r\na=1\r\n");
        // s finds [S] and key finds KEY regardless of case; the header keeps its spelling while
        // the key line takes the caller's.
        QTest::newRow("existing key replaced in the caller's spelling")
            << QByteArray("[S]\r\nKEY=1\r\ny=2\r\n") << QStringList{"s|key|9"}
            << QByteArray("[S]\r\nkey=9\r\ny=2\r\n");
        // The old line does not hold 'key=', so the write adds a new line on top and both stay.
        QTest::newRow("blanks around = leave the old line")
            << QByteArray("[S]\r\nkey = v\r\n") << QStringList{"S|key|w"}
            << QByteArray("[S]\r\nkey=w\r\nkey = v\r\n");
        QTest::newRow("value with [ rewritten in place")
            << QByteArray("[Main]\r\nOutput Path=/m [HD]/\r\nProfile=1\r\n")
            << QStringList{"Main|Profile|4", "Main|Output Path|/n [x]/"}
            << QByteArray("[Main]\r\nOutput Path=/n [x]/\r\nProfile=4\r\n");
        QTest::newRow("key in the second section")
            << QByteArray("[S]\r\na=1\r\n[T]\r\nb=1\r\na=5\r\n") << QStringList{"T|a|6"}
            << QByteArray("[S]\r\na=1\r\n[T]\r\nb=1\r\na=6\r\n");
        // Close rewrites the file even with no writes, turning each lone CR or LF into CR LF and
        // ending the last line.
        QTest::newRow("read only: CR LF everywhere")
            << QByteArray("[S]\na=1\rb=2") << QStringList{} << QByteArray("[S]\r\na=1\r\nb=2\r\n");
        QTest::newRow("new file") << QByteArray() << QStringList{"Main|Profile|3"}
                                  << QByteArray("[Main]\r\nProfile=3\r\n");
        // A new path with no writes reads back empty after Close.
        QTest::newRow("new file, nothing written")
            << QByteArray() << QStringList{} << QByteArray("");
    }
    void writes()
    {
        QFETCH(QByteArray, before);
        QFETCH(QStringList, writes);
        QFETCH(QByteArray, after);
        const QString path = before.isNull() ? dir_.filePath(QString("new%1.ini").arg(counter_++))
                                             : WriteFile(before);
        TNewInifile store(path);
        for (const QString &write : writes) {
            // Each row is section|key|value; no value here holds a '|'.
            const QStringList parts = write.split('|');
            store.WriteString(parts[0], parts[1], parts[2]);
        }
        QCOMPARE(ReadFile(path), before.isNull() ? QByteArray() : before); // nothing before Close
        QVERIFY(store.Close());
        QCOMPARE(ReadFile(path), after);
    }

    void typedWrites()
    {
        const QString path = WriteFile("");
        TNewInifile store(path);
        store.WriteBool("S", "t", true);
        store.WriteBool("S", "f", false);
        store.WriteInteger("S", "i", -42);
        QVERIFY(store.Close());
        // true and false are stored as 1 and 0, in reverse order of writing because new keys go on
        // top.
        QCOMPARE(ReadFile(path), QByteArray("[S]\r\ni=-42\r\nf=0\r\nt=1\r\n"));
    }

    void closeThatCannotWrite()
    {
        // A path below a regular file can never be created, even as root.
        const QString blocker = WriteFile("x");
        // Nothing reaches the disk before Close, so the failure appears only there.
        TNewInifile store(blocker + "/Preferences.ini");
        store.WriteString("S", "a", "1");
        QString error;
        QVERIFY(!store.Close(&error));
        QVERIFY(!error.isEmpty());
        // The failed Close leaves the blocking file as it was.
        QCOMPARE(ReadFile(blocker), QByteArray("x"));
    }

    void closeReplacesAtomically()
    {
        const QString path = WriteFile("[S]\r\na=1\r\n");
        TNewInifile store(path);
        store.WriteString("S", "a", "2");
        QVERIFY(store.Close());
        QCOMPARE(ReadFile(path), QByteArray("[S]\r\na=2\r\n"));
        // Nothing of the temporary file is left beside it.
        const QStringList left = QDir(dir_.path()).entryList(QDir::Files | QDir::Hidden);
        for (const QString &name : left)
            QVERIFY2(name.endsWith(".ini") || name.startsWith("store"), qPrintable(name));
    }

    void plainReader_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("section");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("expected");
        // The plain reader trims blanks inside the brackets and around key and value, and compares
        // names without regard to case.
        QTest::newRow("blanks ignored")
            << QByteArray("[ Main ]\r\n  Output Path = /x/ \r\n") << "main"
            << "output path"
            << "/x/";
        // A key must equal the whole name before =, so Mode does not match Syn Mode here.
        QTest::newRow("names match whole") << QByteArray("[Main]\r\nSyn Mode=2\r\n") << "Main"
                                           << "Mode"
                                           << "default";
        QTest::newRow("section matches whole") << QByteArray("[Mainly]\r\na=1\r\n") << "Main"
                                               << "a"
                                               << "default";
        // The ;a=1 line is skipped as a comment, so the later a=2 is read.
        QTest::newRow("comment skipped") << QByteArray("[S]\r\n;a=1\r\na=2\r\n") << "S"
                                         << "a"
                                         << "2";
        // The search ends at the next header, so a key in [T] is not seen from [S].
        QTest::newRow("stops at next section") << QByteArray("[S]\r\n[T]\r\na=2\r\n") << "S"
                                               << "a"
                                               << "default";
    }
    void plainReader()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, section);
        QFETCH(QString, key);
        QFETCH(QString, expected);
        PlainIniFile ini(WriteFile(content));
        QCOMPARE(ini.ReadString(section, key, "default"), expected);
    }

    void plainNumbers()
    {
        PlainIniFile ini(WriteFile("[S]\r\nyes=true\r\nnum=2\r\nzero=0\r\nbad=x\r\n"));
        // 2 reads as true and 0 as false.
        QCOMPARE(ini.ReadBool("S", "num", false), true);
        QCOMPARE(ini.ReadBool("S", "zero", true), false);
        // The plain reader reads booleans as integers only.
        QCOMPARE(ini.ReadBool("S", "yes", false), false);
        QCOMPARE(ini.ReadInteger("S", "bad", 5), 5);
        QCOMPARE(ini.ReadInteger("S", "num", 5), 2);
    }

    void plainWriter()
    {
        const QString path = WriteFile("[Main]\r\nProfile=1\r\n\r\n[Default]\r\nOverwrite=1\r\n");
        PlainIniFile ini(path);
        // Each write goes to disk at once and returns true here; no Close is needed.
        QVERIFY(ini.WriteInteger("main", "profile", 4));
        QVERIFY(ini.WriteString("Main", "Output Path", "/out/"));
        QVERIFY(ini.WriteBool("New", "Flag", true));
        // The replaced line takes the caller's spelling profile while the header stays [Main]; a
        // new key goes after the section's last key line, before the blank line, and the new
        // section [New] goes at the end.
        QCOMPARE(ReadFile(path), QByteArray("[Main]\r\nprofile=4\r\nOutput Path=/out/\r\n\r\n"
                                            "[Default]\r\nOverwrite=1\r\n[New]\r\nFlag=1\r\n"));
        PlainIniFile again(path);
        // A fresh reader finds the written key with names in other case.
        QCOMPARE(again.ReadString("MAIN", "OUTPUT PATH", ""), QString("/out/"));
    }
};

QTEST_GUILESS_MAIN(TestIniStore)
#include "tst_ini_store.moc"
