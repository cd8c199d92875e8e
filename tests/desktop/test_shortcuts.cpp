// Shortcut bindings, their stored form and the shortcut service's rules, against a recording
// stand-in for the global-hotkey facility (the X11 facility itself is exercised on a real X
// server in tests/host).

#include "desktop/hid_keys.h"
#include "desktop/hotkey_facility.h"
#include "desktop/shortcut_controller.h"
#include "desktop/shortcut_service.h"
#include "settings/preferences_service.h"
#include "support/tasks.h"

#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

// Declaring the metatype lets QList<ModifierKey> serve as a QTest data column, which
// QTest::addColumn and QFETCH need for any non-builtin type.
Q_DECLARE_METATYPE(QList<corvane::ModifierKey>)

using namespace corvane;
using corvane::testing::awaitTask;

namespace {

// Registers whatever it is given, except combinations listed as held by another program.
class RecordingFacility : public HotkeyFacility {
public:
    // The incoming key is rebuilt as a binding carrying the held binding's own action, so only the
    // combination is compared. The throw comes before anything is appended, so a refused key
    // leaves registered and callbacks as they were.
    void registerHotKey(const HotKey &key, std::function<void()> onKeyDown) override
    {
        for (const ShortcutBinding &held : heldElsewhere)
            if (held.sameCombination(ShortcutBinding(held.action(), key.usageCode, {}, key.modifiers)))
                throw std::runtime_error("held by another program");
        // registered and callbacks grow together, so index i in one belongs to index i in the
        // other; press depends on that pairing.
        registered.append(key);
        callbacks.append(std::move(onKeyDown));
    }
    // Tests read unregisterCount before and after a rejected rebind to show that the registrations
    // were never torn down.
    void unregisterAll() override
    {
        registered.clear();
        callbacks.clear();
        ++unregisterCount;
    }
    // Identifiers come back in registration order, so comparing against a list also checks the
    // order the service registered in.
    QStringList identifiers() const
    {
        QStringList ids;
        for (const HotKey &key : registered)
            ids.append(key.identifier);
        return ids;
    }
    // Presses the registered combination with that identifier.
    bool press(const QString &identifier)
    {
        // The first entry with that identifier and a non-empty callback is fired. An identifier
        // that is not registered returns false, so QVERIFY(press(...)) also proves that it is
        // registered.
        for (int i = 0; i < registered.size(); ++i)
            if (registered[i].identifier == identifier && callbacks[i]) {
                callbacks[i]();
                return true;
            }
        return false;
    }

    QList<HotKey> registered;
    QList<std::function<void()>> callbacks;
    // Combinations refused by registerHotKey. Appending after registerAll only affects
    // registrations made later.
    QList<ShortcutBinding> heldElsewhere;
    int unregisterCount = 0;
};

// Builds a binding through fromHotKey from a RecordedKey, the same way a recorded keystroke
// arrives. The modifier order given is kept, which displayStrings relies on.
ShortcutBinding binding(ShortcutAction action, std::int64_t usage, QList<ModifierKey> mods)
{
    return ShortcutBinding::fromHotKey(action, RecordedKey{usage, std::move(mods)});
}

constexpr auto ctrl = ModifierKey::control;
constexpr auto shift = ModifierKey::shift;
constexpr auto alt = ModifierKey::alt;

} // namespace

// Every test works on one ini file in a temporary directory. init deletes the file first, so each
// test and data row starts with nothing stored.
class TestShortcuts : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    QString iniPath() const { return m_dir.path() + QStringLiteral("/corvane.ini"); }
    // Writes the raw value straight into the ini, bypassing the service, so tests can plant
    // malformed text. sync flushes it before a service opens the same file.
    void storeRaw(const QString &value)
    {
        QSettings ini(iniPath(), QSettings::IniFormat);
        ini.setValue(QStringLiteral("custom_shortcuts"), value);
        ini.sync();
    }
    // Returns nullopt when the key is absent, which is different from a stored empty string.
    // !storedRaw() asserts that the service removed the key entirely.
    std::optional<QString> storedRaw() const
    {
        QSettings ini(iniPath(), QSettings::IniFormat);
        if (!ini.contains(QStringLiteral("custom_shortcuts")))
            return std::nullopt;
        return ini.value(QStringLiteral("custom_shortcuts")).toString();
    }

private slots:
    // Qt runs init before every test function and before each of its data rows.
    void init()
    {
        QFile::remove(iniPath());
    }

    // Each row pairs a usage code with its expected label. A code with no known name falls back to
    // the generic "Key".
    void keyLabels_data()
    {
        QTest::addColumn<qint64>("usage");
        QTest::addColumn<QString>("label");
        QTest::newRow("P") << qint64(0x70013) << "P";
        QTest::newRow("A") << qint64(0x70004) << "A";
        QTest::newRow("digit 1") << qint64(0x7001e) << "1";
        QTest::newRow("digit 0") << qint64(0x70027) << "0";
        QTest::newRow("enter") << qint64(0x70028) << "Enter";
        QTest::newRow("space") << qint64(0x7002c) << "Space";
        QTest::newRow("F5") << qint64(0x7003e) << "F5";
        QTest::newRow("F24") << qint64(0x70073) << "F24";
        QTest::newRow("arrow up") << qint64(0x70052) << "Arrow Up";
        QTest::newRow("numpad 7") << qint64(0x7005f) << "Numpad 7";
        QTest::newRow("unknown usage") << qint64(0x70200) << "Key";
    }
    void keyLabels()
    {
        QFETCH(qint64, usage);
        QFETCH(QString, label);
        QCOMPARE(hidKeys::keyLabel(usage), label);
    }

    // The modifiers appear in the order they were recorded, not sorted; meta is shown as Super;
    // the parts are joined with '+' before the key label.
    void displayStrings_data()
    {
        QTest::addColumn<qint64>("usage");
        QTest::addColumn<QList<ModifierKey>>("mods");
        QTest::addColumn<QString>("display");
        QTest::newRow("default open") << qint64(0x70013) << QList<ModifierKey>{ctrl, shift} << "Ctrl+Shift+P";
        QTest::newRow("recorded order kept") << qint64(0x70013) << QList<ModifierKey>{shift, ctrl} << "Shift+Ctrl+P";
        QTest::newRow("meta is Super") << qint64(0x7002c) << QList<ModifierKey>{ModifierKey::meta} << "Super+Space";
        QTest::newRow("all labels") << qint64(0x7001e)
                                    << QList<ModifierKey>{alt, ModifierKey::capsLock, ModifierKey::fn, shift}
                                    << "Alt+CapsLock+Fn+Shift+1";
    }
    void displayStrings()
    {
        QFETCH(qint64, usage);
        QFETCH(QList<ModifierKey>, mods);
        QFETCH(QString, display);
        QCOMPARE(binding(ShortcutAction::openPalette, usage, mods).displayString(), display);
    }

    // There are three defaults, in the order openPalette, saveNewPrompt, enhanceText. 458771 is
    // 0x70013, the P usage from keyLabels. sameCombination ignores modifier order and duplicates:
    // {shift, ctrl, shift} matches Ctrl+Shift+P, but {ctrl} alone does not.
    void defaultsAndIdentifiers()
    {
        const QList<ShortcutBinding> defaults = ShortcutBinding::defaults();
        QCOMPARE(defaults.size(), 3);
        QCOMPARE(defaults[0].displayString(), QStringLiteral("Ctrl+Shift+P"));
        QCOMPARE(defaults[0].usageCode(), 458771);
        QCOMPARE(defaults[1].displayString(), QStringLiteral("Ctrl+Shift+N"));
        QCOMPARE(defaults[1].usageCode(), 458769);
        QCOMPARE(defaults[2].displayString(), QStringLiteral("Ctrl+Shift+E"));
        QCOMPARE(defaults[2].usageCode(), 458760);
        QCOMPARE(defaults[2].toHotKey().identifier, QStringLiteral("corvane.enhanceText"));
        QVERIFY(binding(ShortcutAction::openPalette, 0x70013, {shift, ctrl, shift}).sameCombination(defaults[0]));
        QVERIFY(!binding(ShortcutAction::openPalette, 0x70013, {ctrl}).sameCombination(defaults[0]));
    }

    // usageCode must be a JSON integer: text, a missing value or a fraction all throw. keyLabel is
    // optional, and a missing one leaves the label empty, so the display becomes "Ctrl+". An
    // unknown modifier name rejects the whole binding.
    void storedFormReading_data()
    {
        QTest::addColumn<QString>("json");
        QTest::addColumn<QString>("expected"); // display string, or empty when it must not read
        QTest::newRow("complete") << R"({"usageCode":458771,"keyLabel":"P","modifiers":["alt","shift"]})" << "Alt+Shift+P";
        QTest::newRow("no modifiers") << R"({"usageCode":458771,"keyLabel":"P"})" << "P";
        QTest::newRow("no key label") << R"({"usageCode":458771,"modifiers":["control"]})" << "Ctrl+";
        QTest::newRow("usage code as text") << R"({"usageCode":"458771","keyLabel":"P"})" << "";
        QTest::newRow("usage code missing") << R"({"keyLabel":"P"})" << "";
        QTest::newRow("usage code fractional") << R"({"usageCode":4.5,"keyLabel":"P"})" << "";
        QTest::newRow("unknown modifier") << R"({"usageCode":458771,"modifiers":["hyper"]})" << "";
        QTest::newRow("not an object") << R"([1,2])" << "";
    }
    // An empty expected string means fromJson must throw. Otherwise toJson followed by fromJson
    // must return an equal binding, so the writer and the reader agree on every compared field.
    void storedFormReading()
    {
        QFETCH(QString, json);
        QFETCH(QString, expected);
        const auto parsed = nlohmann::ordered_json::parse(json.toStdString());
        if (expected.isEmpty()) {
            QVERIFY_THROWS_EXCEPTION(std::invalid_argument, ShortcutBinding::fromJson(ShortcutAction::openPalette, parsed));
            return;
        }
        const ShortcutBinding read = ShortcutBinding::fromJson(ShortcutAction::openPalette, parsed);
        QCOMPARE(read.displayString(), expected);
        QCOMPARE(ShortcutBinding::fromJson(ShortcutAction::openPalette, read.toJson()), read);
    }

    // Each stored value: what the three actions load as. Unreadable parts fall back per action;
    // a value that is not a JSON object, or names no action, leaves all three at their defaults.
    void loadingStoredValues_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QStringList>("loaded");
        const QStringList defaults{"Ctrl+Shift+P", "Ctrl+Shift+N", "Ctrl+Shift+E"};
        // A null QString makes loadingStoredValues skip storeRaw, so the key is absent rather than
        // holding some value.
        QTest::newRow("nothing stored") << QString() << defaults;
        QTest::newRow("not JSON") << "Ctrl+Shift+P please" << defaults;
        QTest::newRow("JSON but not an object") << R"(["openPalette"])" << defaults;
        QTest::newRow("unknown action names") << R"({"openEverything":{"usageCode":458756,"modifiers":["alt"]}})" << defaults;
        // Fallback happens per action: openPalette reads as Alt+A, while enhanceText, whose
        // usageCode is the text "x", falls back to Ctrl+Shift+E.
        QTest::newRow("one custom, one unreadable")
            << R"({"openPalette":{"usageCode":458756,"keyLabel":"A","modifiers":["alt"]},"enhanceText":{"usageCode":"x"}})"
            << QStringList{"Alt+A", "Ctrl+Shift+N", "Ctrl+Shift+E"};
        // Bindings the rules refuse would swallow ordinary typing: the default takes their place.
        QTest::newRow("Shift alone, CapsLock as a modifier")
            << R"({"openPalette":{"usageCode":458756,"keyLabel":"A","modifiers":["shift"]},)"
               R"("enhanceText":{"usageCode":458771,"keyLabel":"P","modifiers":["capsLock"]}})"
            << QStringList{"Ctrl+Shift+P", "Ctrl+Shift+N", "Ctrl+Shift+E"};
    }
    // registerAll with no handlers still loads the stored value and registers all three
    // combinations.
    void loadingStoredValues()
    {
        QFETCH(QString, stored);
        QFETCH(QStringList, loaded);
        if (!stored.isNull())
            storeRaw(stored);
        PreferencesService preferences(iniPath());
        RecordingFacility facility;
        ShortcutService service(&preferences, &facility);
        awaitTask(service.registerAll({}));
        QStringList shown;
        for (const ShortcutBinding &b : service.bindings())
            shown.append(b.displayString());
        QCOMPARE(shown, loaded);
        // Whatever was stored, all three combinations are registered and usable.
        QCOMPARE(facility.identifiers(),
                 (QStringList{"corvane.openPalette", "corvane.saveNewPrompt", "corvane.enhanceText"}));
    }

    // After a rebind the new combination must fire the handler given to registerAll. The stored
    // JSON must hold only the actions that differ from their defaults, with keys in usageCode,
    // keyLabel, modifiers order.
    void rebindingTakesEffectAndPersistsOnlyDifferences()
    {
        PreferencesService preferences(iniPath());
        RecordingFacility facility;
        ShortcutService service(&preferences, &facility);
        int opened = 0;
        // Only openPalette gets a handler; the other two register with none.
        awaitTask(service.registerAll({{ShortcutAction::openPalette, [&] { ++opened; }}}));

        awaitTask(service.rebind(ShortcutAction::openPalette, binding(ShortcutAction::openPalette, 0x70004, {alt})));
        QVERIFY(facility.press(QStringLiteral("corvane.openPalette")));
        QCOMPARE(opened, 1);
        // Index 0 is openPalette because the registration order follows the action order.
        QCOMPARE(facility.registered[0].usageCode, 0x70004);
        // value() throws if nothing was stored, which fails the test.
        const auto stored = nlohmann::ordered_json::parse(storedRaw().value().toStdString());
        QCOMPARE(QString::fromStdString(stored.dump()),
                 QStringLiteral(R"({"openPalette":{"usageCode":458756,"keyLabel":"A","modifiers":["alt"]}})"));

        // A fresh service reads it back.
        PreferencesService reread(iniPath());
        // With no facility, load() only reads the preferences and registers nothing.
        ShortcutService again(&reread, nullptr);
        awaitTask(again.load());
        QCOMPARE(again.bindingFor(ShortcutAction::openPalette).displayString(), QStringLiteral("Alt+A"));

        // Back to the default combination in another order: nothing differs, nothing is stored.
        awaitTask(service.rebind(ShortcutAction::openPalette, binding(ShortcutAction::openPalette, 0x70013, {shift, ctrl})));
        QVERIFY(!storedRaw());
    }

    // The action is carried as an int column because no metatype for ShortcutAction is declared
    // here; it is cast back in rebindValidation. 0x70011 and 0x70008 are the N and E usages of the
    // defaults (458769 and 458760). The conflict check ignores modifier order, and lock keys are
    // refused both as a modifier and as the key itself.
    void rebindValidation_data()
    {
        QTest::addColumn<int>("action");
        QTest::addColumn<qint64>("usage");
        QTest::addColumn<QList<ModifierKey>>("mods");
        QTest::addColumn<QString>("message");
        QTest::newRow("no modifier") << int(ShortcutAction::openPalette) << qint64(0x70013) << QList<ModifierKey>{}
                                     << "Add at least one modifier key (e.g. Ctrl, Cmd or Shift).";
        QTest::newRow("taken by save") << int(ShortcutAction::openPalette) << qint64(0x70011) << QList<ModifierKey>{ctrl, shift}
                                       << "That combination is already used by \"Save New Prompt\".";
        QTest::newRow("taken by enhance, other order") << int(ShortcutAction::saveNewPrompt) << qint64(0x70008)
                                                       << QList<ModifierKey>{shift, ctrl}
                                                       << "That combination is already used by \"Enhance Text\".";
        const QString shiftOnly = QStringLiteral("Add Ctrl, Alt or Super: Shift alone would catch ordinary typing.");
        const QString lock = QStringLiteral("Lock keys cannot be part of a shortcut. Use Ctrl, Alt, Shift or Super.");
        QTest::newRow("Shift+A") << int(ShortcutAction::openPalette) << qint64(0x70004) << QList<ModifierKey>{shift} << shiftOnly;
        QTest::newRow("Shift+F5") << int(ShortcutAction::openPalette) << qint64(0x7003e) << QList<ModifierKey>{shift} << shiftOnly;
        QTest::newRow("CapsLock+P") << int(ShortcutAction::openPalette) << qint64(0x70013)
                                    << QList<ModifierKey>{ModifierKey::capsLock} << lock;
        QTest::newRow("Ctrl+CapsLock+P") << int(ShortcutAction::openPalette) << qint64(0x70013)
                                         << QList<ModifierKey>{ctrl, ModifierKey::capsLock} << lock;
        QTest::newRow("Ctrl+Num Lock") << int(ShortcutAction::openPalette) << qint64(0x70053) << QList<ModifierKey>{ctrl} << lock;
        QTest::newRow("Alt+Scroll Lock") << int(ShortcutAction::openPalette) << qint64(0x70047) << QList<ModifierKey>{alt} << lock;
    }
    // A rejected rebind must throw ShortcutValidationException with the exact message. It must
    // also leave the registrations untouched, with no unregisterAll call, and the binding at its
    // default, with nothing stored.
    void rebindValidation()
    {
        QFETCH(int, action);
        QFETCH(qint64, usage);
        QFETCH(QList<ModifierKey>, mods);
        QFETCH(QString, message);
        PreferencesService preferences(iniPath());
        RecordingFacility facility;
        ShortcutService service(&preferences, &facility);
        awaitTask(service.registerAll({}));
        const int unregisters = facility.unregisterCount;
        const auto a = ShortcutAction(action);
        try {
            awaitTask(service.rebind(a, binding(a, usage, mods)));
            QFAIL("rebind was accepted");
        } catch (const ShortcutValidationException &e) {
            QCOMPARE(e.message(), message);
        }
        QCOMPARE(facility.unregisterCount, unregisters);
        QCOMPARE(service.bindingFor(a), ShortcutBinding::defaultFor(a));
        QVERIFY(!storedRaw());
    }

    // The facility refuses Ctrl+Alt on usage 0x7000a. The rebind asks for Alt+Ctrl, which still
    // matches because the comparison ignores order.
    void registrationFailureRollsBack()
    {
        PreferencesService preferences(iniPath());
        RecordingFacility facility;
        facility.heldElsewhere.append(binding(ShortcutAction::openPalette, 0x7000a, {ctrl, alt}));
        ShortcutService service(&preferences, &facility);
        int opened = 0;
        awaitTask(service.registerAll({{ShortcutAction::openPalette, [&] { ++opened; }}}));
        try {
            awaitTask(service.rebind(ShortcutAction::openPalette, binding(ShortcutAction::openPalette, 0x7000a, {alt, ctrl})));
            QFAIL("rebind onto a held combination was accepted");
        } catch (const ShortcutRegistrationException &e) {
            QCOMPARE(e.message(), QStringLiteral("That combination could not be set. It may be in use by your system or another app."));
        }
        // After the failure the old binding stands, all three combinations are registered, the
        // original handler still fires and nothing is stored.
        QCOMPARE(service.bindingFor(ShortcutAction::openPalette).displayString(), QStringLiteral("Ctrl+Shift+P"));
        QCOMPARE(facility.registered.size(), 3);
        QVERIFY(facility.press(QStringLiteral("corvane.openPalette")));
        QCOMPARE(opened, 1);
        QVERIFY(!storedRaw());
    }

    // heldElsewhere is filled only after registerAll, so the stored Alt+E for enhanceText
    // registers first. Only the later attempt to go back to the held default fails.
    void restoreDefaultsOntoAHeldDefaultKeepsTheCustomOnes()
    {
        const QString custom = QStringLiteral(R"({"enhanceText":{"usageCode":458760,"keyLabel":"E","modifiers":["alt"]}})");
        storeRaw(custom);
        PreferencesService preferences(iniPath());
        RecordingFacility facility;
        ShortcutService service(&preferences, &facility);
        ShortcutController controller(&service);
        awaitTask(service.registerAll({}));
        facility.heldElsewhere.append(ShortcutBinding::defaultFor(ShortcutAction::enhanceText));

        // The failed restore keeps the custom Alt+E, keeps all three identifiers registered and
        // leaves the stored value in place.
        QVERIFY_THROWS_EXCEPTION(ShortcutRegistrationException, awaitTask(controller.restoreDefaults()));
        QCOMPARE(service.bindingFor(ShortcutAction::enhanceText).displayString(), QStringLiteral("Alt+E"));
        QCOMPARE(facility.identifiers(), (QStringList{"corvane.openPalette", "corvane.saveNewPrompt", "corvane.enhanceText"}));
        QVERIFY(storedRaw());
    }

    // With no preferences the defaults are used. The held saveNewPrompt fails, but enhanceText,
    // which comes after it, is still registered, so registerAll continues past a failure and
    // throws afterwards.
    void heldCombinationAtRegistrationLeavesTheOthers()
    {
        RecordingFacility facility;
        facility.heldElsewhere.append(ShortcutBinding::defaultFor(ShortcutAction::saveNewPrompt));
        ShortcutService service(nullptr, &facility);
        QVERIFY_THROWS_EXCEPTION(ShortcutRegistrationException, awaitTask(service.registerAll({})));
        QCOMPARE(facility.identifiers(), (QStringList{"corvane.openPalette", "corvane.enhanceText"}));
        // unregisteredActions reports exactly the action whose combination was refused.
        QCOMPARE(service.unregisteredActions(), QList<ShortcutAction>{ShortcutAction::saveNewPrompt});
    }

    void restoreDefaultsAndSuspend()
    {
        storeRaw(QStringLiteral(R"({"enhanceText":{"usageCode":458760,"keyLabel":"E","modifiers":["alt"]}})"));
        PreferencesService preferences(iniPath());
        RecordingFacility facility;
        ShortcutService service(&preferences, &facility);
        ShortcutController controller(&service);
        awaitTask(service.registerAll({}));
        QCOMPARE(service.bindingFor(ShortcutAction::enhanceText).displayString(), QStringLiteral("Alt+E"));

        // Suspending removes every registration, and resuming registers all three again.
        awaitTask(controller.suspendHotkeys());
        QVERIFY(facility.registered.isEmpty());
        awaitTask(controller.resumeHotkeys());
        QCOMPARE(facility.registered.size(), 3);

        // Restoring defaults must notify observers exactly once, clear the stored value and leave
        // all three combinations registered.
        QSignalSpy changed(&controller, &Observable::changed);
        awaitTask(controller.restoreDefaults());
        QCOMPARE(changed.count(), 1);
        QStringList chips;
        for (const ShortcutBinding &b : controller.bindings())
            chips.append(b.displayString());
        QCOMPARE(chips, (QStringList{"Ctrl+Shift+P", "Ctrl+Shift+N", "Ctrl+Shift+E"}));
        QVERIFY(!storedRaw());
        QCOMPARE(facility.registered.size(), 3);
    }
};

// A QCoreApplication is enough here, since nothing creates widgets.
QTEST_GUILESS_MAIN(TestShortcuts)
#include "test_shortcuts.moc"
