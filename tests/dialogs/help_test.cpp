// The help document's topics, and F1 / Shift+F1 / Esc as the user presses them.
#include "dialogs/help.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QFile>
#include <QGroupBox>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTextBrowser>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWindow>

using tess::gui::HelpSource;
using tess::gui::HelpSystem;

namespace {

// Every command id of the menus and the dialog help ids of the dialogs.
const int kCommandIds[] = {24331, 24332, 24339, 24333, 9300,  9304,  9301,  9302,  9305, 9303, 31990, 31991,
                           31992, 31993, 24310, 9001,  9000,  9003,  9002,  9004,  9005, 9203, 9204,  9205,
                           24321, 24322, 24323, 24324, 24326, 24325, 24351, 24353, 2001, 2002, 2009};
// These are the help ids carried by dialog controls. 2001, 2002 and 2009 are also in the command
// list, and each must still resolve for both sources.
const int kControlIds[] = {2000, 2001, 2002, 2003, 2004, 2005, 2006, 2007, 2008, 2009, 2010, 2011, 2012, 2013, 2014,
                           2015, 2016, 2017, 2020, 2021, 2022, 2023, 2024, 2025, 2030, 2031, 2032, 2033, 2034};

// One process-wide HelpSystem is shared by every test, and cleanup() resets its mode and window
// between them.
HelpSystem& help() { return HelpSystem::instance(); }

QUrl shown() { return help().currentUrl(); }

}  // namespace

class HelpTest : public QObject {
    Q_OBJECT

private slots:
    // install() is done once, before any test presses F1 or Shift+F1.
    void initTestCase() { help().install(*qobject_cast<QApplication*>(QCoreApplication::instance())); }
    // Runs after each test, so context mode, an open help window or a leftover override cursor
    // cannot leak into the next one. The last check catches a test that left the What's This
    // cursor set.
    void cleanup() {
        help().leaveContextMode();
        help().close();
        QVERIFY(QApplication::overrideCursor() == nullptr);
    }

    // Each topic path is opened as a Qt resource by prefixing ':'. The page must contain an <h1>,
    // and a URL with a fragment needs a matching name="..." anchor in the page.
    void everyIdHasAPageThatExists() {
        const auto check = [](int id, HelpSource source) {
            const QUrl url = HelpSystem::topicUrl(id, source);
            QVERIFY2(!url.isEmpty(), qPrintable(QString::number(id)));
            QFile page(QLatin1Char(':') + url.path());
            QVERIFY2(page.open(QIODevice::ReadOnly), qPrintable(url.toString()));
            const QByteArray text = page.readAll();
            QVERIFY2(text.contains("<h1>"), qPrintable(url.toString()));
            if (url.hasFragment()) {
                const QByteArray anchor = "name=\"" + url.fragment().toUtf8() + "\"";
                QVERIFY2(text.contains(anchor), qPrintable(url.toString()));
            }
        };
        for (int id : kCommandIds) {
            check(id, HelpSource::Command);
        }
        for (int id : kControlIds) {
            check(id, HelpSource::Control);
        }
        QVERIFY(QFile::exists(QLatin1Char(':') + HelpSystem::contentsUrl().path()));
        QVERIFY(QFile::exists(QLatin1Char(':') + HelpSystem::usingHelpUrl().path()));
    }

    void sharedNumbersNameDifferentTopics() {
        // 2001, 2002 and 2009 are Help menu commands and also dialog choices.
        for (int id : {2001, 2002, 2009}) {
            QVERIFY(HelpSystem::topicUrl(id, HelpSource::Command) != HelpSystem::topicUrl(id, HelpSource::Control));
        }
        // A concrete case: for 2001 the control topic and the command topic are different files.
        QCOMPARE(HelpSystem::topicUrl(2001, HelpSource::Control).fileName(), QStringLiteral("cipher_blowfish.html"));
        QCOMPARE(HelpSystem::topicUrl(2001, HelpSource::Command).fileName(), QStringLiteral("help_menu.html"));
        // A number that is only a command has no control topic, and the reverse.
        QVERIFY(HelpSystem::topicUrl(9000, HelpSource::Control).isEmpty());
        QVERIFY(HelpSystem::topicUrl(2011, HelpSource::Command).isEmpty());
    }

    // Without an explicit source, showTopic picks the control topic for a QDialog parent and the
    // command topic for a QMainWindow. An id with no topic, such as 4242, shows the contents page.
    void showTopicTakesTheKindFromTheParentAndFallsBackToContents() {
        QDialog dialog;
        QMainWindow main;
        help().showTopic(2001, &dialog);
        QCOMPARE(shown(), HelpSystem::topicUrl(2001, HelpSource::Control));
        help().showTopic(2001, &main);
        QCOMPARE(shown(), HelpSystem::topicUrl(2001, HelpSource::Command));
        help().showTopic(4242, &main);
        QCOMPARE(shown(), HelpSystem::contentsUrl());
        help().showUsingHelp(nullptr);
        QCOMPARE(shown(), HelpSystem::usingHelpUrl());
    }

    // A second topic reuses the same window, so Back and Forward move through its history.
    void helpWindowIsOneInstanceWithBackForwardAndContents() {
        help().showTopic(9000, nullptr, HelpSource::Command);
        QWidget* first = help().window();
        QVERIFY(first != nullptr && first->isVisible());
        help().showTopic(9002, nullptr, HelpSource::Command);
        QCOMPARE(help().window(), first);

        auto* back = first->findChild<QAction*>(QStringLiteral("helpBack"));
        auto* forward = first->findChild<QAction*>(QStringLiteral("helpForward"));
        auto* contents = first->findChild<QAction*>(QStringLiteral("helpContents"));
        QVERIFY(back && forward && contents);
        QVERIFY(back->isEnabled());
        // Forward is disabled on the newest page and becomes enabled only after Back.
        QVERIFY(!forward->isEnabled());
        back->trigger();
        QCOMPARE(shown(), HelpSystem::topicUrl(9000, HelpSource::Command));
        QVERIFY(forward->isEnabled());
        forward->trigger();
        QCOMPARE(shown(), HelpSystem::topicUrl(9002, HelpSource::Command));
        contents->trigger();
        QCOMPARE(shown(), HelpSystem::contentsUrl());
        // The page really loaded: its title is the document's.
        QCOMPARE(first->findChild<QTextBrowser*>()->documentTitle(), QStringLiteral("Contents"));

        // After close(), window() is null. cleanup() relies on this, and the later tests check it.
        help().close();
        QVERIFY(help().window() == nullptr);
    }

    // Each row names the focused widget. One has its own id, one is a shared number that must take
    // the control topic, one sits in a group box carrying the id, and one has no id up to the
    // dialog.
    void f1ShowsTheNearestTopic_data() {
        QTest::addColumn<QString>("focus");
        QTest::addColumn<QUrl>("expected");
        QTest::newRow("control with its own id") << "scramble" << HelpSystem::topicUrl(2010, HelpSource::Control);
        QTest::newRow("shared number inside a dialog") << "blowfish" << HelpSystem::topicUrl(2001, HelpSource::Control);
        QTest::newRow("id on the group box") << "inGroup" << HelpSystem::topicUrl(2011, HelpSource::Control);
        QTest::newRow("no id up to the dialog") << "plain" << HelpSystem::contentsUrl();
    }
    // The group-box row shows that F1 finds an id set on a parent of the focused widget, not only
    // on the widget itself.
    void f1ShowsTheNearestTopic() {
        QFETCH(QString, focus);
        QFETCH(QUrl, expected);
        QDialog dialog;
        auto* layout = new QVBoxLayout(&dialog);
        auto* scramble = new QCheckBox(QStringLiteral("Scramble Filenames"));
        scramble->setObjectName(QStringLiteral("scramble"));
        scramble->setProperty("helpId", 2010);
        auto* blowfish = new QCheckBox(QStringLiteral("Blowfish"));
        blowfish->setObjectName(QStringLiteral("blowfish"));
        blowfish->setProperty("helpId", 2001);
        auto* group = new QGroupBox(QStringLiteral("Options"));
        group->setProperty("helpId", 2011);
        auto* inner = new QVBoxLayout(group);
        auto* inGroup = new QLineEdit;
        inGroup->setObjectName(QStringLiteral("inGroup"));
        inner->addWidget(inGroup);
        auto* plain = new QLineEdit;
        plain->setObjectName(QStringLiteral("plain"));
        for (QWidget* w : {static_cast<QWidget*>(scramble), static_cast<QWidget*>(blowfish),
                           static_cast<QWidget*>(group), static_cast<QWidget*>(plain)}) {
            layout->addWidget(w);
        }
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        auto* target = dialog.findChild<QWidget*>(focus);
        QVERIFY(target != nullptr);
        target->setFocus();

        QTest::keyClick(target, Qt::Key_F1);
        QCOMPARE(shown(), expected);
        // Plain F1 opens help directly and never enters context mode.
        QVERIFY(!help().inContextMode());
    }

    // An action bound to F1 must not fire. The F2 action proves shortcuts otherwise work, so a
    // zero count cannot come from a window that ignores keys.
    void f1WinsOverAShortcutBoundToIt() {
        QMainWindow main;
        auto* edit = new QLineEdit;
        edit->setProperty("helpId", 24351);
        main.setCentralWidget(edit);
        QAction* contents = main.addAction(QStringLiteral("Contents"));
        contents->setShortcut(Qt::Key_F1);
        QSignalSpy triggered(contents, &QAction::triggered);
        QAction* other = main.addAction(QStringLiteral("Other"));
        other->setShortcut(Qt::Key_F2);
        QSignalSpy otherTriggered(other, &QAction::triggered);
        main.show();
        QVERIFY(QTest::qWaitForWindowActive(&main));
        edit->setFocus();
        // Shortcuts are live in this window: another key's shortcut runs.
        QTest::keyClick(edit, Qt::Key_F2);
        QCOMPARE(otherTriggered.count(), 1);

        QTest::keyClick(edit, Qt::Key_F1);
        QCOMPARE(shown(), HelpSystem::topicUrl(24351, HelpSource::Command));
        QCOMPARE(triggered.count(), 0);
    }

    // With a menu open, F1 closes it and shows the active item's topic without emitting triggered.
    void f1OnAnOpenMenuShowsTheActiveItemInsteadOfRunningIt() {
        QMenu menu;
        QAction* extract = menu.addAction(QStringLiteral("&Extract"));
        extract->setProperty("helpId", 9000);
        QAction* test = menu.addAction(QStringLiteral("&Test"));
        test->setProperty("helpId", 9002);
        QSignalSpy triggered(&menu, &QMenu::triggered);
        menu.popup(QPoint(10, 10));
        QVERIFY(QTest::qWaitForWindowExposed(&menu));
        // Selecting Test makes 9002, not the first item's id, the expected topic.
        menu.setActiveAction(test);

        QTest::keyClick(&menu, Qt::Key_F1);
        QCOMPARE(shown(), HelpSystem::topicUrl(9002, HelpSource::Command));
        QVERIFY(!menu.isVisible());
        QCOMPARE(triggered.count(), 0);
    }

    // Shift+F1 only enters context mode with the What's This cursor and opens no window. The next
    // click shows that control's topic and is swallowed, so the check box stays unchecked.
    void shiftF1ThenClickOnAControlShowsItsTopicOnly() {
        QDialog dialog;
        auto* layout = new QVBoxLayout(&dialog);
        auto* remember = new QCheckBox(QStringLiteral("Remember Password"));
        remember->setProperty("helpId", 2015);
        auto* ok = new QPushButton(QStringLiteral("OK"));
        layout->addWidget(remember);
        layout->addWidget(ok);
        QSignalSpy clicked(ok, &QPushButton::clicked);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        remember->setFocus();

        QTest::keyClick(remember, Qt::Key_F1, Qt::ShiftModifier);
        QVERIFY(help().inContextMode());
        QVERIFY(QApplication::overrideCursor() != nullptr);
        QCOMPARE(QApplication::overrideCursor()->shape(), Qt::WhatsThisCursor);
        QVERIFY(help().window() == nullptr);

        QTest::mouseClick(remember, Qt::LeftButton);
        QCOMPARE(shown(), HelpSystem::topicUrl(2015, HelpSource::Control));
        QVERIFY(!remember->isChecked());
        QVERIFY(!help().inContextMode());
        QVERIFY(QApplication::overrideCursor() == nullptr);

        // The mode is over: the next click is an ordinary click again, and a
        // control without an id asks for the contents.
        help().enterContextMode();
        QTest::mouseClick(ok, Qt::LeftButton);
        // The click in context mode is consumed: OK emits nothing, and since it has no helpId the
        // contents page opens.
        QCOMPARE(clicked.count(), 0);
        QCOMPARE(shown(), HelpSystem::contentsUrl());
        // Only the second click, made outside the mode, reaches the button.
        QTest::mouseClick(ok, Qt::LeftButton);
        QCOMPARE(clicked.count(), 1);
    }

    // In context mode, clicking a menu item or tool button shows its action's command topic
    // without running it. Each click ends the mode, and the menu closes.
    void contextModeClickOnAMenuItemOrToolButtonAsksAboutTheCommand() {
        QMainWindow main;
        QToolBar* bar = main.addToolBar(QStringLiteral("Toolbar"));
        QAction* add = bar->addAction(QStringLiteral("Add"));
        add->setProperty("helpId", 9001);
        QMenu menu;
        QAction* findNext = menu.addAction(QStringLiteral("&Next"));
        findNext->setProperty("helpId", 24353);
        QSignalSpy addTriggered(add, &QAction::triggered);
        QSignalSpy nextTriggered(findNext, &QAction::triggered);
        main.show();
        QVERIFY(QTest::qWaitForWindowExposed(&main));

        help().enterContextMode();
        menu.popup(QPoint(10, 10));
        QVERIFY(QTest::qWaitForWindowExposed(&menu));
        // Clicks the centre of the item's geometry, so the press lands on Next rather than the
        // menu frame.
        QTest::mouseClick(&menu, Qt::LeftButton, {}, menu.actionGeometry(findNext).center());
        QCOMPARE(shown(), HelpSystem::topicUrl(24353, HelpSource::Command));
        QCOMPARE(nextTriggered.count(), 0);
        QVERIFY(!menu.isVisible());
        QVERIFY(!help().inContextMode());

        // The mode ended with the menu click, so it is entered again for the tool button.
        help().enterContextMode();
        auto* button = qobject_cast<QToolButton*>(bar->widgetForAction(add));
        QVERIFY(button != nullptr);
        QTest::mouseClick(button, Qt::LeftButton);
        QCOMPARE(shown(), HelpSystem::topicUrl(9001, HelpSource::Command));
        QCOMPARE(addTriggered.count(), 0);
    }

    // Esc in context mode ends the mode without showing help. It is not passed on to the dialog,
    // which would otherwise reject and hide.
    void escLeavesContextModeWithoutHelp() {
        QDialog dialog;
        auto* edit = new QLineEdit(&dialog);
        edit->setProperty("helpId", 2013);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        edit->setFocus();

        QTest::keyClick(edit, Qt::Key_F1, Qt::ShiftModifier);
        QVERIFY(help().inContextMode());
        QTest::keyClick(edit, Qt::Key_Escape);
        QVERIFY(!help().inContextMode());
        QVERIFY(QApplication::overrideCursor() == nullptr);
        QVERIFY(help().window() == nullptr);
        QVERIFY(dialog.isVisible());  // Esc went to the help mode, not to the dialog

        // Typing is untouched outside the mode.
        QTest::keyClicks(edit, QStringLiteral("ab"));
        QCOMPARE(edit->text(), QStringLiteral("ab"));
    }

    // The checks run inside exec's loop, where QVERIFY would only leave the lambda. The result is
    // stored in checked and verified after exec returns.
    void helpFromAModalDialogIsNotBlockedByIt() {
        QDialog dialog;
        auto* box = new QCheckBox(QStringLiteral("MD5"), &dialog);
        box->setProperty("helpId", 2002);
        bool checked = false;
        QTimer::singleShot(0, &dialog, [&] {
            box->setFocus();
            QTest::keyClick(box, Qt::Key_F1);
            QWidget* window = help().window();
            // The help window's native window must have the dialog as its transient parent.
            checked = window != nullptr && window->windowHandle() != nullptr &&
                      window->windowHandle()->transientParent() == dialog.windowHandle();
            dialog.reject();
        });
        // Returns once the lambda rejects the dialog.
        dialog.exec();
        QVERIFY(checked);
        QCOMPARE(shown(), HelpSystem::topicUrl(2002, HelpSource::Control));
    }
};

QTEST_MAIN(HelpTest)
#include "help_test.moc"
