// The file operations of TSysUtils on real files in a temporary folder.
#include "helpers/SysUtils.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <sys/resource.h>
#include <unistd.h>

namespace {

// Missing parent folders are created first, so callers can write paths such as "victim/sub/b.txt"
// directly.
void WriteFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY2(file.open(QIODevice::WriteOnly), qPrintable(path));
    QCOMPARE(file.write(bytes), bytes.size());
}

// A file that cannot be opened reads as the marker "<unreadable>". So it never equals expected
// content, not even empty content.
QByteArray ReadFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

// Every entry under a folder as "path=content" ("path/" for a folder, "path->target" for a link), sorted.
QStringList Tree(const QString& root)
{
    // Hidden and system entries are included, so dot files show up too.
    QStringList lines;
    const QDir dir(root);
    for (const QFileInfo& entry :
         dir.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Name)) {
        const QString name = entry.fileName();
        // Links are checked before folders, so a link to a folder is listed with its target and
        // never descended into. symLinkTarget gives the absolute, resolved target.
        if (entry.isSymLink()) {
            lines << name + "->" + QFile::symLinkTarget(entry.filePath());
        } else if (entry.isDir()) {
            lines << name + '/';
            // A subfolder's lines follow right after it, prefixed with its name, for example
            // "sub/" and then "sub/b.txt=B".
            for (const QString& line : Tree(entry.filePath()))
                lines << name + '/' + line;
        } else {
            lines << name + '=' + QString::fromUtf8(ReadFile(entry.filePath()));
        }
    }
    return lines;
}

} // namespace

class TestSysUtilsFiles : public QObject
{
    Q_OBJECT

    QTemporaryDir FDir;

    // Relative names resolve inside the case's temporary folder.
    QString At(const QString& relative) const { return FDir.filePath(relative); }

private Q_SLOTS:
    void init() { QVERIFY(FDir.isValid()); }

    // removeRecursively deletes the folder itself, so it is created again. QTemporaryDir still
    // removes it at the end.
    void cleanup()
    {
        // A fresh folder for every case.
        QDir(FDir.path()).removeRecursively();
        QDir().mkpath(FDir.path());
    }

    void getSizeOfFile_data()
    {
        QTest::addColumn<QString>("make"); // "file:<size>", "sparse:<size>", "dir", "dangling", "none"
        QTest::addColumn<qint64>("size");
        // -1 marks a path that has nothing to measure.
        QTest::newRow("missing") << "none" << qint64(-1);
        QTest::newRow("empty") << "file:0" << qint64(0);
        QTest::newRow("small") << "file:1000" << qint64(1000);
        // Above 32 bits: a high part that a 32-bit size would lose.
        QTest::newRow("sparse 5 GiB") << "sparse:5368709120" << qint64(5) * (qint64(1) << 30);
        // A folder reports 0, not the space it takes on disk.
        QTest::newRow("folder") << "dir" << qint64(0);
        // The link's target does not exist, so the link counts as missing rather than having a
        // size of its own.
        QTest::newRow("link to nothing") << "dangling" << qint64(-1);
    }

    void getSizeOfFile()
    {
        QFETCH(QString, make);
        QFETCH(qint64, size);
        const QString path = At("item");
        const QString kind = make.section(u':', 0, 0);
        // The part after ":" is the length. For "dir" and the other kinds it is empty and converts
        // to 0.
        const qint64 length = make.section(u':', 1).toLongLong();
        if (kind == u"file") {
            WriteFile(path, QByteArray(length, 'x'));
        } else if (kind == u"sparse") {
            // A hole of 5 GiB: no disk space used.
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            QVERIFY(file.resize(length));
        } else if (kind == u"dir") {
            QVERIFY(QDir().mkpath(path));
        } else if (kind == u"dangling") {
            // QFile::link makes a symbolic link to a path that was never created.
            QVERIFY(QFile::link(At("gone"), path));
        }
        QCOMPARE(TSysUtils::GetSizeOfFile(path), size);
    }

    // Only a full three-byte mark at offset 0 is removed, and only once. Files shorter than three
    // bytes throw and stay as they were.
    void removeUtfBom_data()
    {
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<QByteArray>("after");
        QTest::addColumn<bool>("throws");
        const QByteArray bom("\xEF\xBB\xBF");
        QTest::newRow("only the mark") << bom << QByteArray() << false;
        QTest::newRow("mark and text") << bom + "héllo\n" << QByteArray("héllo\n") << false;
        QTest::newRow("no mark") << QByteArray("plain text\r\n") << QByteArray("plain text\r\n") << false;
        // A mark that is not at the start is ordinary content.
        QTest::newRow("mark later in the file") << "ab" + bom << "ab" + bom << false;
        // With two marks in a row, only the first goes.
        QTest::newRow("two marks: one goes") << bom + bom << bom << false;
        // This row holds the first two bytes of a mark followed by other data, which is no mark,
        // so nothing changes.
        QTest::newRow("part of a mark") << QByteArray("\xEF\xBB-rest") << QByteArray("\xEF\xBB-rest") << false;
        // Longer than a copy buffer.
        QTest::newRow("large") << bom + QByteArray(200000, 'z') << QByteArray(200000, 'z') << false;
        QTest::newRow("empty file") << QByteArray() << QByteArray() << true;
        QTest::newRow("two bytes") << QByteArray("\xEF\xBB") << QByteArray("\xEF\xBB") << true;
    }

    void removeUtfBom()
    {
        QFETCH(QByteArray, before);
        QFETCH(QByteArray, after);
        QFETCH(bool, throws);
        const QString path = At("text.txt");
        WriteFile(path, before);
        // Owner read, write and execute are set so that the check below can tell whether the
        // original rights survive.
        QVERIFY(QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        bool thrown = false;
        try {
            TSysUtils::RemoveUTFBoomFromFile(path);
        } catch (const EFileStreamError& e) {
            thrown = true;
            // The exception text has to name the file; QVERIFY2 prints it on failure.
            QVERIFY2(QString::fromStdString(e.what()).contains(path), e.what());
        }
        QCOMPARE(thrown, throws);
        QCOMPARE(ReadFile(path), after);
        // Replaced, not recreated with default rights; and no temporary file left beside it.
        QCOMPARE(QFile::permissions(path) & 0x7000, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        // Hidden is included, so a temporary file whose name starts with a dot would also be
        // caught.
        QCOMPARE(QDir(FDir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"text.txt"});
    }

    void removeUtfBomOfMissingFile()
    {
        // The call has to throw and must not create the missing file.
        QVERIFY_THROWS_EXCEPTION(EFileStreamError, TSysUtils::RemoveUTFBoomFromFile(At("missing.txt")));
        QVERIFY(!QFileInfo::exists(At("missing.txt")));
    }

    // The disk fills up while the rest is written: the file keeps its mark and every byte after it.
    void removeUtfBomKeepsTheFileWhenWritingFails()
    {
        const QString path = At("big.txt");
        const QByteArray content = "\xEF\xBB\xBF" + QByteArray(256 * 1024, 'k');
        WriteFile(path, content);
        // A file-size limit makes every write past 64 KiB fail, even for root.
        rlimit previous{};
        QCOMPARE(::getrlimit(RLIMIT_FSIZE, &previous), 0);
        // Only the soft limit is lowered, which leaves the hard limit unchanged so the old value
        // can be set back.
        rlimit small = previous;
        small.rlim_cur = 64 * 1024;
        // Writing past the limit raises SIGXFSZ, whose default action ends the process. With the
        // signal ignored, the write fails with an error instead.
        auto* previousHandler = std::signal(SIGXFSZ, SIG_IGN);
        QCOMPARE(::setrlimit(RLIMIT_FSIZE, &small), 0);
        bool thrown = false;
        try {
            TSysUtils::RemoveUTFBoomFromFile(path);
        } catch (const EFileStreamError&) {
            thrown = true;
        }
        ::setrlimit(RLIMIT_FSIZE, &previous);
        std::signal(SIGXFSZ, previousHandler);
        QVERIFY(thrown);
        // The file has to be the original mark plus 256 KiB, byte for byte, and no partial
        // temporary file may remain.
        QCOMPARE(ReadFile(path), content);
        QCOMPARE(QDir(FDir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"big.txt"});
    }

    void isValidFilePath_data()
    {
        QTest::addColumn<QString>("name"); // <dir> is the temporary folder
        QTest::addColumn<bool>("valid");
        QTest::newRow("new file in an existing folder") << "<dir>/new.gif" << true;
        QTest::newRow("new file in new folders") << "<dir>/a/b/new.gif" << true;
        QTest::newRow("relative") << "new.gif" << true;
        // "?", "*" and ":" are plain name characters on this platform.
        QTest::newRow("Windows characters are names here") << "<dir>/a?b*c:d.gif" << true;
        // 251 characters plus ".gif" make 255 bytes, the usual per-name limit on Linux file
        // systems; one more byte is too long.
        QTest::newRow("255-byte component") << "<dir>/" + QString(251, u'n') + ".gif" << true;
        QTest::newRow("256-byte component") << "<dir>/" + QString(252, u'n') + ".gif" << false;
        // 128 two-byte characters are 256 bytes on disk.
        QTest::newRow("128 two-byte characters") << "<dir>/" + QString(128, u'é') << false;
        // "/abcdefgh" is 9 bytes, and 460 of them make 4140 bytes, beyond the 4096 of PATH_MAX,
        // while every single name stays short.
        QTest::newRow("longer than PATH_MAX") << "<dir>" + QString("/abcdefgh").repeated(460) << false;
        // A path that already exists, whether file or folder, is not valid for a new file.
        QTest::newRow("existing file") << "<dir>/exists.gif" << false;
        QTest::newRow("existing folder") << "<dir>" << false;
        QTest::newRow("empty") << "" << false;
        // A NUL cannot appear in a path on this platform.
        QTest::newRow("NUL character") << QString("<dir>/a") + QChar(0) + "b" << false;
    }

    void isValidFilePath()
    {
        QFETCH(QString, name);
        QFETCH(bool, valid);
        WriteFile(At("exists.gif"), "x");
        name.replace("<dir>", FDir.path());
        // <dir> becomes the temporary folder, in which exists.gif was just written.
        QCOMPARE(TSysUtils::IsValidFilePath(name), valid);
    }

    // The name is joined to the base, and ".", ".." and doubled separators are removed. For
    // example, "./x/../../y/./a.gif" on "/home/u/pics" goes to pics/x, back to pics, up to
    // /home/u, then gives "/home/u/y/a.gif".
    void expandFileName_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("base");
        QTest::addColumn<QString>("expanded");
        QTest::newRow("base without trailing separator") << "a.gif"
                                                         << "/home/u/pics"
                                                         << "/home/u/pics/a.gif";
        QTest::newRow("base with trailing separator") << "a.gif"
                                                      << "/home/u/pics/"
                                                      << "/home/u/pics/a.gif";
        QTest::newRow("up one folder") << "../a.gif"
                                       << "/home/u/pics"
                                       << "/home/u/a.gif";
        QTest::newRow("dots inside") << "./x/../../y/./a.gif"
                                     << "/home/u/pics"
                                     << "/home/u/y/a.gif";
        QTest::newRow("absolute name ignores the base") << "/tmp/../var/a.gif"
                                                        << "/home/u"
                                                        << "/var/a.gif";
        // ".." above the root is dropped: three steps up from "/home" end at "/".
        QTest::newRow("above the root stays at the root") << "../../../a.gif"
                                                          << "/home"
                                                          << "/a.gif";
        QTest::newRow("doubled separators") << "x//a.gif"
                                            << "/home//u/"
                                            << "/home/u/x/a.gif";
        // A trailing separator on the name marks a folder and is kept.
        QTest::newRow("trailing separator of a folder stays") << "sub/"
                                                              << "/home/u"
                                                              << "/home/u/sub/";
        // "pics/new" plus "../a.gif" gives "pics/a.gif"; nothing turns it into an absolute path.
        QTest::newRow("relative base stays relative") << "../a.gif"
                                                      << "pics/new"
                                                      << "pics/a.gif";
    }

    void expandFileName()
    {
        QFETCH(QString, name);
        QFETCH(QString, base);
        QFETCH(QString, expanded);
        QCOMPARE(TSysUtils::ExpandFileNameRelBaseDir(name, base), expanded);
    }

    // The listing is not recursive (pics/deep.gif never appears), it includes hidden entries, and
    // it gives full paths.
    void getDirectoryFiles_data()
    {
        QTest::addColumn<bool>("includeDirs");
        QTest::addColumn<QString>("mask");
        QTest::addColumn<QStringList>("folders"); // expected, in any order, relative to the root
        QTest::addColumn<QStringList>("files");
        const QStringList allDirs{"pics", "x.gif.d", ".hidden-dir"};
        const QStringList allFiles{"a.gif", "B.GIF", "notes.txt", "README", ".hidden.gif"};
        QTest::newRow("every name, folders first") << true << "*" << allDirs << allFiles;
        // "*.*" also matches names without a dot, such as README and ".hidden-dir".
        QTest::newRow("*.* is every name") << true << "*.*" << allDirs << allFiles;
        QTest::newRow("files only") << false << "*" << QStringList() << allFiles;
        // "*.gif" also matches "B.GIF" and ".hidden.gif". Folders are left out because includeDirs
        // is false.
        QTest::newRow("extension, case ignored")
            << false << "*.gif" << QStringList() << QStringList{"a.gif", "B.GIF", ".hidden.gif"};
        // The mask applies to folders as well, and only "x.gif.d" ends in ".d".
        QTest::newRow("mask picks folders too") << true << "*.d" << QStringList{"x.gif.d"} << QStringList();
        // "?" stands for exactly one character, so ".hidden.gif", with its longer stem, does not
        // match.
        QTest::newRow("question mark") << true << "?.gif" << QStringList() << QStringList{"a.gif", "B.GIF"};
        QTest::newRow("nothing matches") << true << "*.png" << QStringList() << QStringList();
        // An empty mask matches nothing.
        QTest::newRow("empty mask") << true << "" << QStringList() << QStringList();
    }

    void getDirectoryFiles()
    {
        QFETCH(bool, includeDirs);
        QFETCH(QString, mask);
        QFETCH(QStringList, folders);
        QFETCH(QStringList, files);
        for (const char* name : {"a.gif", "B.GIF", "notes.txt", "README", ".hidden.gif", "pics/deep.gif"})
            WriteFile(At(name), "x");
        QVERIFY(QDir().mkpath(At("x.gif.d")));
        QVERIFY(QDir().mkpath(At(".hidden-dir")));

        // The list starts with a stale entry that has to be cleared; an extra entry would show up
        // among the files and fail the comparison.
        QStringList list{"stale entry"};
        TSysUtils::GetDirectoryFiles(FDir.path(), includeDirs, list, mask);
        // Folders come first, then files; within each, the file system's order.
        const QStringList foundDirs = list.mid(0, folders.size());
        const QStringList foundFiles = list.mid(folders.size());
        // This turns the expected names into sorted full paths inside the temporary folder.
        auto full = [this](QStringList names) {
            for (QString& name : names)
                name = At(name);
            names.sort();
            return names;
        };
        QStringList sortedDirs = foundDirs, sortedFiles = foundFiles;
        sortedDirs.sort();
        sortedFiles.sort();
        QCOMPARE(sortedDirs, full(folders));
        QCOMPARE(sortedFiles, full(files));
    }

    void getDirectoryFilesOfNoFolder_data()
    {
        QTest::addColumn<QString>("root");
        QTest::newRow("missing") << "<dir>/missing";
        QTest::newRow("a file") << "<dir>/file";
        QTest::newRow("empty") << "";
    }

    void getDirectoryFilesOfNoFolder()
    {
        QFETCH(QString, root);
        WriteFile(At("file"), "x");
        // A missing root, a file and an empty path all have to leave the list empty, with the
        // stale entry removed.
        QStringList list{"stale entry"};
        TSysUtils::GetDirectoryFiles(root.replace("<dir>", FDir.path()), true, list, "*");
        QCOMPARE(list, QStringList());
    }

    void copyFile_data()
    {
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("to");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QStringList>("tree"); // the whole folder afterwards
        QTest::newRow("to a new name") << "src.txt"
                                       << "copy.txt" << true
                                       << QStringList{"old.txt=old", "out/", "src.txt=source", "copy.txt=source"};
        QTest::newRow("replaces a file without asking")
            << "src.txt"
            << "old.txt" << true << QStringList{"old.txt=source", "out/", "src.txt=source"};
        // A folder as target receives the file under its own name: "out" becomes "out/src.txt".
        QTest::newRow("into a folder") << "src.txt"
                                       << "out" << true
                                       << QStringList{"old.txt=old", "out/", "out/src.txt=source", "src.txt=source"};
        QTest::newRow("creates missing folders")
            << "src.txt"
            << "new/deep/c.txt" << true
            << QStringList{"new/", "new/deep/", "new/deep/c.txt=source", "old.txt=old", "out/", "src.txt=source"};
        QTest::newRow("missing source") << "missing.txt"
                                        << "copy.txt" << false << QStringList{"old.txt=old", "out/", "src.txt=source"};
        // A folder is not copied as if it were a file.
        QTest::newRow("folder as source") << "out"
                                          << "copy" << false << QStringList{"old.txt=old", "out/", "src.txt=source"};
        // Onto itself: false, and the file is still whole.
        QTest::newRow("onto itself") << "src.txt"
                                     << "src.txt" << false << QStringList{"old.txt=old", "out/", "src.txt=source"};
        // "." is the temporary folder itself, so the target would be src.txt again.
        QTest::newRow("onto itself through its folder")
            << "src.txt"
            << "." << false << QStringList{"old.txt=old", "out/", "src.txt=source"};
    }

    void copyFile()
    {
        QFETCH(QString, from);
        QFETCH(QString, to);
        QFETCH(bool, ok);
        QFETCH(QStringList, tree);
        WriteFile(At("src.txt"), "source");
        WriteFile(At("old.txt"), "old");
        QVERIFY(QDir().mkpath(At("out")));
        // The execute bit is set so the check below can see that the rights travel with the copy.
        QVERIFY(QFile::setPermissions(At("src.txt"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        QCOMPARE(TSysUtils::CopyFile(At(from), At(to)), ok);
        QStringList expected = tree, actual = Tree(FDir.path());
        expected.sort();
        QCOMPARE(actual, expected);
        if (ok) {
            // For a folder target, the copy sits inside it under the source's name.
            const QString copy = QFileInfo(At(to)).isDir() ? At(to + "/src.txt") : At(to);
            QVERIFY(QFileInfo(copy).isExecutable());
        }
    }

    void copyDirectory_data()
    {
        QTest::addColumn<QString>("to");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QStringList>("copied"); // the tree under "dest" afterwards
        // These are the lines the source tree should show in the copy; the hidden file and the
        // relative link are included.
        const QStringList content{"a.txt=A", "sub/", "sub/b.txt=B", ".hidden=H", "link->../outside"};
        QStringList into{"old.txt=old", "src/"};
        // Copying into an existing folder puts the source in it as "src/…", next to the folder's
        // own old.txt.
        for (const QString& line : content)
            into << "src/" + line;
        QTest::newRow("to a new folder") << "dest" << true << content;
        QTest::newRow("into an existing folder") << "dest-existing" << true << into;
        // The target lies inside the source, so the call returns false, and the source must stay
        // unchanged.
        QTest::newRow("into itself") << "src/sub" << false << QStringList();
    }

    void copyDirectory()
    {
        QFETCH(QString, to);
        QFETCH(bool, ok);
        QFETCH(QStringList, copied);
        WriteFile(At("src/a.txt"), "A");
        WriteFile(At("src/sub/b.txt"), "B");
        WriteFile(At("src/.hidden"), "H");
        WriteFile(At("outside/secret.txt"), "S");
        // A relative link out of the folder: copied as the link, not as what it points to.
        QVERIFY(::symlink("../outside", qPrintable(At("src/link"))) == 0);
        WriteFile(At("dest-existing/old.txt"), "old");
        // A snapshot of the source, used to check that the copy does not change it, whether it
        // succeeds or not.
        const QStringList sourceBefore = Tree(At("src"));

        QCOMPARE(TSysUtils::CopyDirectory(At("src"), At(to)), ok);
        QCOMPARE(Tree(At("src")), sourceBefore);
        if (!ok)
            return;
        QStringList expected = copied;
        expected.sort();
        QStringList actual = Tree(At(to));
        // The link's target as Tree shows it is the resolved one: compare the stored text separately.
        for (QString& line : actual)
            line.replace(QRegularExpression("->.*$"), "->../outside");
        QCOMPARE(actual, expected);
        // In the existing-folder row, the link sits under "src/" in the target.
        const QString link = to == u"dest" ? At("dest/link") : At(to + "/src/link");
        // readlink adds no terminating NUL; the zeroed buffer and reading at most 255 bytes keep
        // one in place.
        char stored[256] = {};
        QVERIFY(::readlink(qPrintable(link), stored, sizeof stored - 1) > 0);
        QCOMPARE(QByteArray(stored), QByteArray("../outside"));
    }

    void copyDirectoryOfNoFolder()
    {
        WriteFile(At("file.txt"), "x");
        QVERIFY(!TSysUtils::CopyDirectory(At("missing"), At("dest")));
        QVERIFY(!TSysUtils::CopyDirectory(At("file.txt"), At("dest")));
        // Neither failing call may leave a "dest" folder behind.
        QVERIFY(!QFileInfo::exists(At("dest")));
    }

    void deleteDirectory_data()
    {
        QTest::addColumn<QString>("target");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QStringList>("gone"); // what is no longer there afterwards
        // The folder holds a link to a folder outside it: the outside folder and its file stay.
        QTest::newRow("folder with a link out of it")
            << "victim" << true
            << QStringList{"victim/", "victim/a.txt=A", "victim/escape->", "victim/sub/", "victim/sub/b.txt=B"};
        // Deleting a link to a folder removes only the link; "outside" and keep.txt stay.
        QTest::newRow("link to a folder: only the link")
            << "link-to-outside" << true << QStringList{"link-to-outside->"};
        QTest::newRow("a single file") << "victim/a.txt" << true << QStringList{"victim/a.txt=A"};
        QTest::newRow("missing") << "missing" << false << QStringList();
        // A missing target or an empty path returns false and deletes nothing.
        QTest::newRow("empty path") << "" << false << QStringList();
    }

    void deleteDirectory()
    {
        QFETCH(QString, target);
        QFETCH(bool, ok);
        QFETCH(QStringList, gone);
        WriteFile(At("victim/a.txt"), "A");
        WriteFile(At("victim/sub/b.txt"), "B");
        WriteFile(At("outside/keep.txt"), "K");
        QVERIFY(QFile::link(At("outside"), At("victim/escape")));
        QVERIFY(QFile::link(At("outside"), At("link-to-outside")));
        // Link targets are absolute paths into the temporary folder, so they are cut off and the
        // lines compare as "name->".
        auto tree = [this] {
            QStringList lines = Tree(FDir.path());
            for (QString& line : lines)
                line.replace(QRegularExpression("->.*$"), "->");
            return lines;
        };
        QStringList expected = tree();
        // removeOne has to succeed for each line expected to be gone, so a mistyped line fails
        // here instead of passing unnoticed.
        for (const QString& line : gone)
            QVERIFY2(expected.removeOne(line), qPrintable(line));

        // An empty target is passed as an empty QString, since At("") would name the temporary
        // folder itself.
        QCOMPARE(TSysUtils::DeleteDirectory(target.isEmpty() ? QString() : At(target)), ok);
        QCOMPARE(tree(), expected);
    }

    void getLnkFilePath_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("content"); // for a desktop entry; "link:<target>" makes a symbolic link
        QTest::addColumn<QString>("target");     // <dir> is the temporary folder
        // "link:" rows make a symbolic link to the text after the prefix.
        QTest::newRow("symbolic link, absolute") << "ln" << QByteArray("link:<dir>/real.txt") << "<dir>/real.txt";
        // A relative link target is resolved against the link's folder: "real.txt" becomes
        // "<dir>/real.txt".
        QTest::newRow("symbolic link, relative: made absolute")
            << "ln" << QByteArray("link:real.txt") << "<dir>/real.txt";
        // For a desktop entry, the first word of Exec is the result, and field codes such as %U
        // are dropped.
        QTest::newRow("desktop entry") << "app.desktop"
                                       << QByteArray("[Desktop Entry]\nType=Application\nName=App\n"
                                                     "Exec=/usr/bin/gimp %U\n")
                                       << "/usr/bin/gimp";
        // A bare program name is kept as written, not looked up on PATH.
        QTest::newRow("program on PATH, as written")
            << "app.desktop" << QByteArray("[Desktop Entry]\nExec=gimp-2.10 --new %f\n") << "gimp-2.10";
        // The quotes group a program path that contains a blank, and they are removed.
        QTest::newRow("quoted program with a blank")
            << "app.desktop" << QByteArray("[Desktop Entry]\nExec=\"/opt/My App/run\" %F\n") << "/opt/My App/run";
        QTest::newRow("only the [Desktop Entry] group counts")
            << "app.desktop"
            << QByteArray("[Desktop Action new]\nExec=/usr/bin/other\n[Desktop Entry]\nExec=/usr/bin/main\n")
            << "/usr/bin/main";
        // Type=Link entries give the value of their URL key.
        QTest::newRow("link entry gives its address")
            << "site.desktop" << QByteArray("[Desktop Entry]\nType=Link\nURL=https://orvath.example/\n")
            << "https://orvath.example/";
        QTest::newRow("entry without Exec") << "app.desktop" << QByteArray("[Desktop Entry]\nName=x\n") << "";
        // A file that is not a desktop entry gives an empty result, even with an Exec line.
        QTest::newRow("not a link") << "plain.txt" << QByteArray("Exec=/usr/bin/gimp\n") << "";
        // With no content, nothing is written, so the path does not exist.
        QTest::newRow("missing") << "missing.desktop" << QByteArray() << "";
    }

    void getLnkFilePath()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, content);
        QFETCH(QString, target);
        WriteFile(At("real.txt"), "x");
        // encodeName gives the local 8-bit form of the folder path, since the bytes go to symlink.
        content.replace("<dir>", QFile::encodeName(FDir.path()));
        // constData() + 5 skips the five characters of "link:".
        if (content.startsWith("link:"))
            QVERIFY(::symlink(content.constData() + 5, qPrintable(At(name))) == 0);
        else if (!content.isEmpty())
            WriteFile(At(name), content);
        QCOMPARE(TSysUtils::GetLnkFilePath(At(name)), target.replace("<dir>", FDir.path()));
    }
};

// QTEST_GUILESS_MAIN builds only a QCoreApplication, since these cases need no windows.
QTEST_GUILESS_MAIN(TestSysUtilsFiles)
#include "test_sysutils_files.moc"
