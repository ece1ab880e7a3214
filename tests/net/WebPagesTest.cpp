// The generated pages: the menu by web rights and edition, the icons and their pictures,
// the pop-ups, the option lists, the command screens and the main page from the tables.
#include "WebPagesSupport.h"

namespace {
// Stands in for the server's link maker. The fixed "?t" lets a test look for name plus "?t" in the
// bar, and layerLinks cuts it off again.
QString menuLink(const QString &name) { return name + QStringLiteral("?t"); }

// Positions count from 1, as in the rights text itself: rightsWith({1, 2}) gives "YY" followed by
// 17 times "N". A position has to lie in 1 to 19, because p - 1 indexes the string directly.
QString rightsWith(std::initializer_list<int> positions)
{
    QString r(19, QLatin1Char('N'));
    for (int p : positions) r[p - 1] = QLatin1Char('Y');
    return r;
}

// The entries of one menu layer ("m1" to "m4"): the link names it holds.
QStringList layerLinks(const QString &bar, const QString &id)
{
    // If the layer is not in the bar, both searches give -1, the cut has length 0 and the list
    // comes back empty. A missing layer and a layer without links therefore look the same to the
    // caller.
    const qsizetype from = bar.indexOf(QStringLiteral("<div id=\"") + id + QLatin1Char('"'));
    // The first closing tag after the layer's start ends it, so this holds as long as a layer
    // contains no div of its own.
    const qsizetype to = bar.indexOf(QStringLiteral("</div>"), from);
    QStringList out;
    // The capture stops at the question mark as well as at the closing quote: "cardlist2?t" is
    // returned as "cardlist2", while an address without a query is returned whole.
    static const QRegularExpression re(QStringLiteral("<a href=\"([^\"?]*)"));
    for (auto it = re.globalMatch(bar.mid(from, to - from)); it.hasNext();) out << it.next().captured(1);
    return out;
}
} // namespace

TEST(WebMenu, CardsAndControllersRightsOnlyShowThoseTwoSetupEntriesAndHelp)
{
    TWebMenuOptions o;
    o.StdEdition = true;
    o.LiftController = true;
    // With web control on, an empty m2 further down can be put down to the missing rights and not
    // to this setting.
    o.WebCtrlOn = true;
    const QString bar = WebMenuBar(rightsWith({1, 2}), o, menuLink);
    EXPECT_EQ(layerLinks(bar, QStringLiteral("m1")), (QStringList{QStringLiteral("cardlist2"), QStringLiteral("rdrlist")}));
    EXPECT_TRUE(layerLinks(bar, QStringLiteral("m2")).isEmpty());
    EXPECT_TRUE(layerLinks(bar, QStringLiteral("m3")).isEmpty());
    // The About entry is there although neither of the two granted rights has to do with it.
    EXPECT_EQ(layerLinks(bar, QStringLiteral("m4")), QStringList{QStringLiteral("qvabt")}) << "no home page is named";
    EXPECT_TRUE(bar.startsWith(QStringLiteral("<table><tr><td><ul id=\"sddm\">")));
}

// The Help menu's home page is the company's address when one is set, and is not offered
// otherwise: no address of nobody's is served.
TEST(WebMenu, TheHomePageIsOfferedOnlyWithTheCompanysAddress)
{
    // Each case pairs the configured address with the full, ordered content of the Help layer, so
    // the home page has to come before the About entry.
    const struct {
        const char *address;
        QStringList links;
    } cases[] = {{"", {QStringLiteral("qvabt")}},
                 {"https://access.site.example/", {QStringLiteral("https://access.site.example/"), QStringLiteral("qvabt")}}};
    for (const auto &c : cases) {
        // Both editions build the Help layer, and web control stays unset here because the plain
        // edition has no bar at all when it is on.
        for (const bool plain : {false, true}) {
            TWebMenuOptions o;
            o.PlainEdition = plain;
            o.StdEdition = !plain;
            o.HomePage = QLatin1String(c.address);
            const QString bar = WebMenuBar(QString(19, QLatin1Char('Y')), o, menuLink);
            EXPECT_EQ(layerLinks(bar, QStringLiteral("m4")), c.links) << c.address << (plain ? " plain" : " single");
            // This looks through the whole bar and not just m4, so a built-in placeholder address
            // would be noticed wherever it stood.
            EXPECT_FALSE(bar.contains(QStringLiteral("example.com"))) << bar.toStdString();
        }
    }
}

TEST(WebMenu, EntriesFollowTheirRightsLiftControllersAndEdition)
{
    // One row is one menu entry under one setting. The right is its position counted from 1, and
    // shown tells whether the entry appears when that right alone is held. The lift entries and
    // the dashboard have two rows, since a second condition decides about them: rights 17 and 18
    // also need LiftController, and dashbrd appears in the networked edition but not in the single
    // station.
    struct Case {
        int right;
        const char *layer;
        const char *name;
        bool std, lift, shown;
    } cases[] = {
        {3, "m1", "tmlist", true, false, true},      {4, "m1", "tzlist", true, false, true},
        {5, "m1", "acclist", true, false, true},     {6, "m1", "dptlist", true, false, true},
        {7, "m1", "poslist", true, false, true},     {8, "m1", "hollist", true, false, true},
        {17, "m1", "fzlist", true, false, false},    {17, "m1", "fzlist", true, true, true},
        {18, "m1", "facclist", true, false, false},  {18, "m1", "facclist", false, true, true},
        {9, "m2", "puldr", true, false, true},       {10, "m2", "sparam", true, false, true},
        {11, "m2", "scsignal", true, false, true},   {12, "m2", "inscrd", true, false, true},
        {13, "m2", "delcrd", true, false, true},     {14, "m2", "vercrd", true, false, true},
        {9, "m2", "dashbrd", true, false, false},    {9, "m2", "dashbrd", false, false, true},
        {15, "m3", "accrep", true, false, true},     {16, "m3", "tmsrep", true, false, true},
        {16, "m3", "tmsrp2", true, false, true},
    };
    for (const Case &c : cases) {
        TWebMenuOptions o;
        o.StdEdition = c.std;
        o.LiftController = c.lift;
        // Without web control the m2 commands would be missing whatever the rights say, and the
        // rows for rights 9 to 14 would fail.
        o.WebCtrlOn = true;
        // The right under test is the single "Y" in the text, so an entry that shows up here needs
        // no other right.
        const QStringList with = layerLinks(WebMenuBar(rightsWith({c.right}), o, menuLink), QLatin1String(c.layer));
        EXPECT_EQ(with.contains(QLatin1String(c.name)), c.shown) << c.name << " right " << c.right;
        // The opposite case: everything is granted except this one right. For right 9 the letter
        // at index 8 becomes "N". An entry that still appeared would be hanging on some other
        // right.
        const QStringList without = layerLinks(WebMenuBar(QString(19, QLatin1Char('Y')).replace(c.right - 1, 1, QStringLiteral("N")), o, menuLink),
                                               QLatin1String(c.layer));
        EXPECT_FALSE(without.contains(QLatin1String(c.name))) << c.name << " without right " << c.right;
    }
}

// In the plain edition the bar and its script disappear together when web control is on, and
// switching web control off brings the script back. The second half covers rights texts shorter
// than the position asked for.
TEST(WebMenu, ThePlainEditionWithWebControlHasNoMenuAndAShortRightsTextRefuses)
{
    TWebMenuOptions o;
    o.PlainEdition = true;
    o.WebCtrlOn = true;
    EXPECT_TRUE(WebMenuBar(QString(19, QLatin1Char('Y')), o, menuLink).isEmpty());
    EXPECT_TRUE(WebMenuScript(o).isEmpty());
    o.WebCtrlOn = false;
    EXPECT_FALSE(WebMenuScript(o).isEmpty());
    EXPECT_TRUE(layerLinks(WebMenuBar(QStringLiteral("YYYYYYYY"), o, menuLink), QStringLiteral("m2")).isEmpty());
    // Position 5 is one past the four letters and position 0 lies before the first, since counting
    // starts at 1. Both have to come back as refused instead of reading outside the text.
    EXPECT_FALSE(WebRight(QStringLiteral("YYYY"), 5));
    EXPECT_FALSE(WebRight(QStringLiteral("YYYY"), 0));
}

// Controller commands are refused while web control is off, so the menu does not offer them:
// the single station loses the Control head, the networked edition keeps only its dashboard.
TEST(WebMenu, WithWebControlOffNoControllerCommandIsOffered)
{
    // With all 19 rights granted, whatever is missing from the bar is missing because of the
    // settings.
    const QString all(19, QLatin1Char('Y'));
    // LiftController is left unset, so the first layer is expected to hold the eight entries of
    // rights 1 to 8, without fzlist and facclist.
    TWebMenuOptions o;
    o.StdEdition = true;
    const QString single = WebMenuBar(all, o, menuLink);
    // A head is recognised by the mouse-over call that opens its layer, so this proves that the
    // head itself is gone and not merely that its layer is empty.
    EXPECT_FALSE(single.contains(QStringLiteral("mo('m2')")));
    for (const char *command : {"puldr", "sparam", "scsignal", "inscrd", "delcrd", "vercrd", "dashbrd"})
        EXPECT_FALSE(single.contains(QLatin1String(command) + QStringLiteral("?t"))) << command;
    // The other heads stay.
    EXPECT_EQ(layerLinks(single, QStringLiteral("m1")).size(), 8);
    EXPECT_EQ(layerLinks(single, QStringLiteral("m3")), (QStringList{QStringLiteral("accrep"), QStringLiteral("tmsrep"), QStringLiteral("tmsrp2")}));
    // The same options object is changed step by step, so the two checks that follow differ in one
    // setting each.
    o.StdEdition = false;
    EXPECT_EQ(layerLinks(WebMenuBar(all, o, menuLink), QStringLiteral("m2")), QStringList{QStringLiteral("dashbrd")});
    o.WebCtrlOn = true;
    // Seven are the six controller commands plus the dashboard, which the networked edition adds.
    EXPECT_EQ(layerLinks(WebMenuBar(all, o, menuLink), QStringLiteral("m2")).size(), 7);
}

// Every page calls startTime() when it loads and its delete buttons confirmation(): the page
// script defines both in every edition and setting; only the keep-alive is left out on a
// single station without web control.
TEST(WebPageScript, StartTimeAndConfirmationExistInEverySetting)
{
    // keepAlive is the expected result: it is false just for the single station without web
    // control and true for the other three combinations.
    const struct {
        bool std, control, keepAlive;
    } cases[] = {{true, false, false}, {true, true, true}, {false, false, true}, {false, true, true}};
    for (const auto &c : cases) {
        const QString script = WebSecurityCheckScript(c.std, c.control);
        // The generated script is attached to the failure messages of this round, which also tells
        // the four cases apart.
        SCOPED_TRACE(script.toStdString());
        EXPECT_TRUE(script.startsWith(QStringLiteral("<script type=\"text/javascript\">")));
        EXPECT_TRUE(script.endsWith(QStringLiteral("</script>")));
        EXPECT_TRUE(script.contains(QStringLiteral("function startTime(){")));
        EXPECT_TRUE(script.contains(QStringLiteral("function confirmation(s,item1){if(confirm('Confirm delete '+item1+' ?')){window.location=s;}}")));
        // The address that is polled and the call that starts the polling have to come and go
        // together. A call left behind without the rest would break the script on load.
        EXPECT_EQ(script.contains(QStringLiteral("live.xml")), c.keepAlive);
        EXPECT_EQ(script.contains(QStringLiteral("sendRequest('null')")), c.keepAlive);
    }
}

// Without a camera the camera page says so and asks for no picture; with one it says it is
// waiting until the first picture has come.
TEST(WebPageScript, TheCameraPageSaysWhenThereIsNoCamera)
{
    // The picture's link is passed in even though there is no camera, so its absence from the page
    // is the page's own decision.
    const QString none = WebCameraPage(QStringLiteral("Zarv.Win"), QStringLiteral("Cam1?t"), QStringLiteral("1.jpg?t"), false);
    EXPECT_TRUE(none.contains(QStringLiteral("No camera is attached to this station.")));
    EXPECT_FALSE(none.contains(QStringLiteral("<img")));
    EXPECT_FALSE(none.contains(QStringLiteral("1.jpg")));
    // The script has to be there without a camera too, because the page calls startTime() when it
    // loads.
    EXPECT_TRUE(none.contains(QStringLiteral("function startTime(){")));
    const QString some = WebCameraPage(QStringLiteral("Zarv.Win"), QStringLiteral("Cam1?t"), QStringLiteral("1.jpg?t"), true);
    EXPECT_FALSE(some.contains(QStringLiteral("No camera")));
    EXPECT_TRUE(some.contains(QStringLiteral("No picture from the camera yet.")));
    // The picture element starts hidden and without a source, so the waiting text stands alone
    // until there is something to show.
    EXPECT_TRUE(some.contains(QStringLiteral("<img id=\"snap\" alt=\"\" style=\"display:none\">")));
}

TEST(WebIcons, PicturesByStateAndModel)
{
    // The door codes LO, UO and UC decide the picture whatever the model is. With LC or a blank
    // code the model decides, YBF7 is drawn with the picture of YBF8, and an unknown or empty
    // model falls back to zw2_ov4800.gif.
    const struct {
        const char *code, *model, *image;
    } readers[] = {{"LO", "OV8000", "zw2_DoorLO.gif"}, {"UO", "", "zw2_DoorUO.gif"},       {"UC", "OV8000", "zw2_DoorUC.gif"},
                   {"LC", "OV8000", "zw2_ov8000.gif"}, {"  ", "OV58xx", "zw2_ov58xx.gif"}, {"LC", "YBF7", "zw2_YBF8.gif"},
                   {"LC", "PD4000", "zw2_PD4000.gif"}, {"LC", "OV870", "zw2_ov870.gif"},   {"LC", "OV9999", "zw2_ov4800.gif"},
                   {"", "", "zw2_ov4800.gif"}};
    for (const auto &r : readers) EXPECT_EQ(WebReaderImage(QLatin1String(r.code), QLatin1String(r.model)), QLatin1String(r.image)) << r.model;
    EXPECT_EQ(WebSensorImage(QStringLiteral("Normal")), QStringLiteral("zw2_sensor.gif"));
    EXPECT_EQ(WebSensorImage(QStringLiteral("Alarm")), QStringLiteral("zw2_sensorALM.gif"));
    EXPECT_EQ(WebSensorImage(QStringLiteral("Acknowledged")), QStringLiteral("zw2_sensorACK.gif"));
    EXPECT_EQ(WebSensorImage(QStringLiteral("Disarmed")), QStringLiteral("zw2_sensorDIS.gif"));
    // An armed sensor is drawn like a normal one; it has no picture of its own.
    EXPECT_EQ(WebSensorImage(QStringLiteral("Armed")), QStringLiteral("zw2_sensor.gif"));
    EXPECT_EQ(WebOutputImage(QStringLiteral("On")), QStringLiteral("zw2_outputON.gif"));
    EXPECT_EQ(WebOutputImage(QStringLiteral("Off")), QStringLiteral("zw2_output.gif"));
}

TEST(WebIcons, APointSitsBelowThePageHeadAndItsNameIsQuoted)
{
    // The tuple is name, x, y, kind and picture. The second name carries both quote characters and
    // a tag, because a name ends up in an attribute as well as inside a script string.
    const QString divs = WebIconDivs({{QStringLiteral("Door1"), 100, 50, QLatin1Char('R'), QStringLiteral("zw2_ov4800.gif")},
                                      {QStringLiteral("x'\"<b>"), 5, 6, QLatin1Char('S'), QStringLiteral("zw2_sensor.gif")},
                                      {QStringLiteral("Out1"), 7, 8, QLatin1Char('O'), QStringLiteral("zw2_output.gif")}});
    // The plan starts 112 pixels down the page: y 50 becomes 162, and for the output y 8 becomes
    // 120. The x value is taken over unchanged.
    EXPECT_TRUE(divs.contains(QStringLiteral("top:162px;left:100px")));
    // The pop-up is opened with the shifted position, so it appears beside the icon. The first
    // argument and the two element names tell a reader from an output.
    EXPECT_TRUE(divs.contains(QStringLiteral("combo(1,true,100,162,'Door1','devname','cont')")));
    EXPECT_TRUE(divs.contains(QStringLiteral("combo(2,true,7,120,'Out1','dev_output','cont_output')")));
    EXPECT_TRUE(divs.contains(QStringLiteral("'dev_sensor','cont_sensor'")));
    EXPECT_FALSE(divs.contains(QStringLiteral("<b>")));
    // An unescaped apostrophe after the x would end the script string early and break the icon's
    // click call.
    EXPECT_FALSE(divs.contains(QStringLiteral("x'")));
}

TEST(WebIcons, ReaderPopupButtonsFollowRightsAndLanguage)
{
    // With the second argument false there are no pop-ups at all, not even for a user who holds
    // every right.
    EXPECT_TRUE(WebControlPopups(QString(19, QLatin1Char('Y')), false, false, 0).isEmpty());
    const QString none = WebControlPopups(QString(19, QLatin1Char('N')), true, false, 0);
    // Outputs and sensors are switched with the control signal right, as the reader's lock release is.
    for (const char *img : {"menu_1.jpg", "menu_2.jpg", "menu_3.jpg", "menu_4.jpg", "menu_6.jpg", "menu_O1.jpg", "menu_O2.jpg", "menu_S1.jpg",
                            "menu_S2.jpg", "menu_S3.jpg"})
        EXPECT_FALSE(none.contains(QLatin1String(img))) << img;
    // These two buttons are drawn without any right being held.
    for (const char *img : {"menu_5.jpg", "menu_O3.jpg"}) EXPECT_TRUE(none.contains(QLatin1String(img))) << img;
    // Right 11 alone has to bring all seven signal buttons: two of the reader's, two for outputs
    // and three for sensors.
    const QString signals11 = WebControlPopups(rightsWith({11}), true, false, 0);
    for (const char *img : {"menu_3.jpg", "menu_4.jpg", "menu_O1.jpg", "menu_O2.jpg", "menu_S1.jpg", "menu_S2.jpg", "menu_S3.jpg"})
        EXPECT_TRUE(signals11.contains(QLatin1String(img))) << img;
    // Two rights from different commands: 9 brings the first button with option 1 and 14 the sixth
    // with option 12. The second button stays out because neither of them covers it.
    const QString some = WebControlPopups(rightsWith({9, 14}), true, false, 1);
    EXPECT_TRUE(some.contains(QStringLiteral("\"menu_1.jpg\" onclick=\"MenuOpt(1,")));
    EXPECT_TRUE(some.contains(QStringLiteral("\"menu_6.jpg\" onclick=\"MenuOpt(12,")));
    EXPECT_FALSE(some.contains(QStringLiteral("menu_2.jpg")));
    // With the international option off, language 1 keeps the plain pop-up images but the
    // frame's back button still takes its "_gb" image.
    EXPECT_EQ(WebBackImage(1), QStringLiteral("btn_back_gb.jpg"));
    // Language 3 has no back image of its own here and gets the common one, although
    // LocalisedImageName does have a prefix for it.
    EXPECT_EQ(WebBackImage(3), QStringLiteral("back1.jpg"));
    // With the international option on, language 1 puts "c_" before the image name; language 3
    // gets "m_".
    EXPECT_TRUE(WebControlPopups(rightsWith({9}), true, true, 1).contains(QStringLiteral("c_menu_1.jpg")));
    EXPECT_EQ(LocalisedImageName(QStringLiteral("menu_1.jpg"), true, 3), QStringLiteral("m_menu_1.jpg"));
}

TEST(WebOptions, ListsByModeAndEmptyTexts)
{
    // The results are compared as whole strings, so the order, the selected entry and even the
    // differing case of "Option" and "option" are fixed by this test.
    const QStringList three{QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3")};
    EXPECT_EQ(WebOptionList(three, TWebOptionMode::LastAtEnd, QString()),
              QStringLiteral("<Option>1</option><Option>2</option><option selected>3</option>"));
    EXPECT_EQ(WebOptionList(three, TWebOptionMode::SelectFirst, QString()),
              QStringLiteral("<option selected>1</option><Option>2</option><Option>3</option>"));
    // LastFirst moves the last entry to the front and selects it; the others keep their order
    // behind it.
    EXPECT_EQ(WebOptionList({QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")}, TWebOptionMode::LastFirst, QString()),
              QStringLiteral("<option selected>C</option><Option>A</option><Option>B</option>"));
    // The last entry "B" occurs twice and is listed once, at the front, so the repeated "B" does
    // not come again after "A".
    EXPECT_EQ(WebOptionList({QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("B")}, TWebOptionMode::LastFirstDistinct, QString()),
              QStringLiteral("<option selected>B</option><Option>A</option>"));
    // Entries are escaped on the way into the list, so a name with markup is shown as its text.
    EXPECT_EQ(WebOptionList({QStringLiteral("<i>")}, TWebOptionMode::SelectFirst, QString()), QStringLiteral("<option selected>&lt;i&gt;</option>"));
}

// Runs each page test on both database kinds. The fixture is held by pointer because the kind is
// known only at run time and because the skip has to come before anything is opened. In a skipped
// run f stays null.
class WebPagesDb : public ::testing::TestWithParam<DbKind> {
protected:
    void SetUp() override
    {
        if (GetParam() == DbKind::Server) SKIP_WITHOUT_POSTGRES();
        f = std::make_unique<WebPagesFixture>(GetParam());
        // A failed assertion in SetUp keeps the test body from running, so the bodies can use f
        // without checking it.
        ASSERT_TRUE(f->web.dbOk());
    }
    std::unique_ptr<WebPagesFixture> f;
};

TEST_P(WebPagesDb, EmptyTablesGiveTheEmptyTexts)
{
    // Nothing has been inserted yet. Each list gives one unselected entry with its own text
    // instead of an empty select box.
    EXPECT_EQ(f->pages.GetControllerList(), QStringLiteral("<Option>No Controller</option>"));
    EXPECT_EQ(f->pages.GetDeptList(QStringLiteral("F")), QStringLiteral("<Option>No Department</option>"));
    EXPECT_EQ(f->pages.GetStaffList(QStringLiteral("L")), QStringLiteral("<Option>No Staff Defined</option>"));
    EXPECT_EQ(f->pages.GetCardNoList(QStringLiteral("L")), QStringLiteral("<Option>No Card Defined</option>"));
}

TEST_P(WebPagesDb, CardAndDepartmentListsInTheirOrder)
{
    // The rows go in out of order, so the order in the lists has to come from the page's query and
    // not from the order of insertion.
    for (const char *c : {"000003", "000001", "000002"}) f->addCard(QLatin1String(c), QStringLiteral("N") + QLatin1String(c), QStringLiteral("L"));
    for (const char *d : {"B", "C", "A"}) f->exec(QStringLiteral("insert into user1 (tag_name) values (:t)"), {{QStringLiteral("t"), QLatin1String(d)}});
    // For cards, "L" keeps the ascending order and selects the last entry, whereas for departments
    // the same letter moves the last entry to the front.
    EXPECT_EQ(f->pages.GetCardNoList(QStringLiteral("L")),
              QStringLiteral("<Option>000001</option><Option>000002</option><option selected>000003</option>"));
    EXPECT_EQ(f->pages.GetCardNoList(QStringLiteral("F")),
              QStringLiteral("<option selected>000001</option><Option>000002</option><Option>000003</option>"));
    EXPECT_EQ(f->pages.GetDeptList(QStringLiteral("L")), QStringLiteral("<option selected>C</option><Option>A</option><Option>B</option>"));
}

TEST_P(WebPagesDb, ScreensListTheControllersWithTheirBoxes)
{
    // A single controller needs no box that ticks all of them; that box has to appear once there
    // is more than one.
    f->addReader(QStringLiteral("Door1"));
    const QString one = f->pages.GetControllerScrn(1);
    EXPECT_FALSE(one.contains(QStringLiteral("name=\"all1\"")));
    EXPECT_TRUE(one.contains(QStringLiteral("name=\"cb1\" value=\"Door1\"")));
    // TCT carries the number of controller boxes in the form, so it has to match the highest cb
    // number.
    EXPECT_TRUE(one.contains(QStringLiteral("name=\"TCT\" value=\"1\"")));
    EXPECT_TRUE(one.contains(QStringLiteral("<form name=\"myform\" method=\"post\" action=\"WC001?")));
    f->addReader(QStringLiteral("Door2"));
    // This name sorts before "Door1", so the boxes are renumbered: it becomes cb1 and "Door2"
    // becomes cb3. It also shows that names are escaped inside a value attribute.
    f->addReader(QStringLiteral("A<b>"));
    const QString three = f->pages.GetControllerScrn(2);
    EXPECT_TRUE(three.contains(QStringLiteral("name=\"all1\"")));
    EXPECT_TRUE(three.contains(QStringLiteral("name=\"cb1\" value=\"A&lt;b&gt;\"")));
    EXPECT_TRUE(three.contains(QStringLiteral("name=\"cb3\" value=\"Door2\"")));
    EXPECT_TRUE(three.contains(QStringLiteral("name=\"TCT\" value=\"3\"")));
    EXPECT_TRUE(three.contains(QStringLiteral("name=\"pall1\"")));
    EXPECT_TRUE(three.contains(QStringLiteral("name=\"pm12\"")));
    EXPECT_FALSE(three.contains(QStringLiteral("<b>")));

    const QString signals = f->pages.GetControllerScrn(3);
    for (const char *v : {"0", "1", "2", "3"}) EXPECT_TRUE(signals.contains(QStringLiteral("name=\"PM4\" value=\"") + QLatin1String(v))) << v;
    // The form opens with a choice already made in each group: "0" for PM4 and "N" for PM1 to PM3.
    EXPECT_TRUE(signals.contains(QStringLiteral("name=\"PM4\" value=\"0\" checked")));
    for (const char *pm : {"PM1", "PM2", "PM3"}) EXPECT_TRUE(signals.contains(QStringLiteral("name=\"") + QLatin1String(pm) + QStringLiteral("\" value=\"N\" checked")));
    // The closing bracket directly after the value shows that this choice is not preselected.
    EXPECT_TRUE(signals.contains(QStringLiteral("name=\"SCS\" value=\"Y\">")));

    f->addCard(QStringLiteral("000009"), QStringLiteral("A"), QStringLiteral("L"));
    f->addCard(QStringLiteral("000004"), QStringLiteral("B"), QStringLiteral("L"));
    const QString install = f->pages.GetControllerScrn(4);
    EXPECT_TRUE(install.contains(QStringLiteral("name=\"CDB\" value=\"1\"")));
    // The range starts at the lowest card and, in the second box, ends at the highest, so an
    // untouched form covers all cards.
    EXPECT_TRUE(install.contains(QStringLiteral("<select name=\"CFR\"><option selected>000004</option><Option>000009</option></select>")));
    EXPECT_TRUE(install.contains(QStringLiteral("<select name=\"CTO\"><Option>000004</option><option selected>000009</option></select>")));
    // Screen 5 is told apart from the install screen by its CDB value, 2 instead of 1.
    EXPECT_TRUE(f->pages.GetControllerScrn(5).contains(QStringLiteral("name=\"CDB\" value=\"2\"")));

    // Here the controllers share the one name CB1, so a single one is chosen. The first is
    // preselected, and TCT is 1 although three controllers exist.
    const QString verify = f->pages.GetControllerScrn(6);
    EXPECT_TRUE(verify.contains(QStringLiteral("name=\"CB1\" value=\"A&lt;b&gt;\" checked")));
    EXPECT_TRUE(verify.contains(QStringLiteral("name=\"CB1\" value=\"Door1\">")));
    EXPECT_TRUE(verify.contains(QStringLiteral("name=\"TCT\" value=\"1\"")));
    EXPECT_TRUE(verify.contains(QStringLiteral(".</h3><hr>")));
}

TEST_P(WebPagesDb, WithoutControllersTheFormHasNoTableAndNoSubmit)
{
    // The page is still served, with a count of 0, but without a button there is no way to send a
    // command that has no target.
    const QString page = f->pages.GetControllerScrn(1);
    EXPECT_TRUE(page.contains(QStringLiteral("name=\"TCT\" value=\"0\"")));
    EXPECT_FALSE(page.contains(QStringLiteral("type=\"submit\"")));
}

TEST_P(WebPagesDb, TheMainPageCarriesAnIconPerPointOfTheFirstPlanAndTheMenuByRights)
{
    // The blank in the file name is there on purpose: it has to arrive in the page as %20.
    f->exec(QStringLiteral("insert into flrplan (tag_name, Filename) values ('P1', 'plan a.jpg')"));
    f->exec(QStringLiteral("insert into flrplan (tag_name, Filename) values ('P2', 'other.jpg')"));
    f->addReader(QStringLiteral("Door1"));
    for (const auto &[tag, type, x, y] : {std::tuple{"Door1", "Reader", 100, 50}, std::tuple{"In1", "Sensor", 10, 20}, std::tuple{"Out1", "Output", 30, 40}})
        f->exec(QStringLiteral("insert into flrdet (Tag_Name, Point_Tag, Point_Type, Fp_x, Fp_y) values ('P1', :p, :t, :x, :y)"),
                {{QStringLiteral("p"), QLatin1String(tag)}, {QStringLiteral("t"), QLatin1String(type)}, {QStringLiteral("x"), x}, {QStringLiteral("y"), y}});
    // This point belongs to the second plan, so its name must not appear on a page that shows the
    // first one.
    f->exec(QStringLiteral("insert into flrdet (Tag_Name, Point_Tag, Point_Type, Fp_x, Fp_y) values ('P2', 'Door9', 'Reader', 1, 1)"));
    QFile plan(f->web.folder.file(QStringLiteral("plan a.jpg")));
    ASSERT_TRUE(plan.open(QIODevice::WriteOnly));
    // Nothing is written into the file, since the test looks at the link to the picture and not at
    // its bytes.
    plan.close();
    // Rights 1 and 2 alone, so the same page can show an entry that is offered (cardlist2) and one
    // that is held back (puldr).
    const QString token = f->session(QStringLiteral("Bob"), rightsWith({1, 2}));
    const QString page = f->body(f->web.get(QStringLiteral("main") + token));
    EXPECT_TRUE(page.contains(QStringLiteral("<div id=\"Door1\">")));
    EXPECT_TRUE(page.contains(QStringLiteral("<div id=\"In1\">")));
    EXPECT_TRUE(page.contains(QStringLiteral("<div id=\"Out1\">")));
    EXPECT_FALSE(page.contains(QStringLiteral("Door9")));
    EXPECT_TRUE(page.contains(QStringLiteral("\"zw2_ov4800.gif\"")));
    EXPECT_TRUE(page.contains(QStringLiteral("<img src=\"plan%20a.jpg\">")));
    EXPECT_TRUE(page.contains(QStringLiteral("cardlist2?")));
    EXPECT_FALSE(page.contains(QStringLiteral("puldr?")));
    // No online button without right 19; the single-station edition polls nothing.
    EXPECT_FALSE(page.contains(QStringLiteral("OLTran1?")));
    // StdEdition belongs to the build, so one run checks one of the two branches. In the networked
    // edition the question mark of the polled address is written as a script escape.
    if (StdEdition) EXPECT_FALSE(page.contains(QStringLiteral("livem.xml")));
    else EXPECT_TRUE(page.contains(QStringLiteral("livem.xml\\u003f")));
}

TEST_P(WebPagesDb, WithoutAPlanTheMainPageShowsTheFirstPictureAndNoIcons)
{
    // With all rights the online button, which needs right 19, has to be on the page even though
    // there is no plan.
    const QString token = f->session(QStringLiteral("Bob"), QString(19, QLatin1Char('Y')));
    const QString page = f->body(f->web.get(QStringLiteral("main") + token));
    EXPECT_TRUE(page.contains(QStringLiteral("<img src=\"w_first.jpg\">")));
    EXPECT_TRUE(page.contains(QStringLiteral("OLTran1?")));
    EXPECT_FALSE(page.contains(QStringLiteral("<div id=\"Door")));
}

TEST_P(WebPagesDb, HelpAboutDashboardAndCameraPages)
{
    const QString token = f->session(QStringLiteral("Bob"), QString(19, QLatin1Char('Y')));
    EXPECT_TRUE(f->body(f->web.get(QStringLiteral("qvhlp") + token)).contains(QStringLiteral("Help is under construction !")));
    QFile help(f->web.folder.file(QStringLiteral("web/qvhelp.inc")));
    ASSERT_TRUE(help.open(QIODevice::WriteOnly));
    // Both kinds of line end are dropped and nothing is put in their place, which is why the
    // expected text runs together as "oneline".
    help.write("line one\r\nline two\n");
    help.close();
    EXPECT_TRUE(f->body(f->web.get(QStringLiteral("qvhlp") + token)).contains(QStringLiteral("<hr>line oneline two")));
    // A Chinese site's help kept in its code page is shown in the UTF-8 page as its text.
    const bool savedIntl = IntlMode;
    // The language and the international option are global to the test program. They are put back
    // after the loop so that later tests start from the same settings.
    const int savedLanguage = LangIDs.LanguageID;
    IntlMode = true;
    // The first and third cases use the same file name with different encodings, so the bytes
    // themselves have to decide how the file is read.
    for (const auto &[language, file, bytes] : {std::tuple{1, "web/qvhelpgb.inc", QByteArray("\xB0\xEF\xD6\xFA \xD5\xC5\xCE\xB0\xC3\xF7")},
                                                std::tuple{2, "web/qvhelpb5.inc", QByteArray("\xBB\xA1\xA9\xFA")},
                                                std::tuple{1, "web/qvhelpgb.inc", QStringLiteral("帮助 张伟明").toUtf8()}}) {
        // The language picks the file: 1 reads qvhelpgb.inc and 2 reads qvhelpb5.inc.
        LangIDs.LanguageID = language;
        f->web.folder.write(QLatin1String(file), bytes);
        const WebReply r = f->web.get(QStringLiteral("qvhlp") + token);
        EXPECT_EQ(r.header("Content-Type"), "text/html; charset=UTF-8");
        EXPECT_TRUE(QString::fromUtf8(r.body).contains(language == 1 ? QStringLiteral("帮助 张伟明") : QStringLiteral("說明"))) << file;
    }
    IntlMode = savedIntl;
    LangIDs.LanguageID = savedLanguage;
    EXPECT_TRUE(f->body(f->web.get(QStringLiteral("qvabt") + token)).contains(QStringLiteral(" Version 2.1.2.10")));
    const QString dash = f->body(f->web.get(QStringLiteral("dashbrd") + token));
    EXPECT_TRUE(dash.contains(QStringLiteral("QuiVas System DashBoard")));
    EXPECT_TRUE(dash.contains(QStringLiteral("dbrd6.jpg")));
    // Without a camera the page says so; with one it shows the picture's place.
    const QString noCamera = f->body(f->web.get(QStringLiteral("cam1") + token));
    EXPECT_TRUE(noCamera.contains(QStringLiteral("No camera is attached to this station."))) << noCamera.toStdString();
    EXPECT_FALSE(noCamera.contains(QStringLiteral("randImage")));
    // Switched between two requests to the same running server: the page follows the setting as it
    // stands at the time of the request.
    IniCfg.WebServer.CameraOn = true;
    EXPECT_TRUE(f->body(f->web.get(QStringLiteral("cam1") + token)).contains(QStringLiteral("randImage")));
}

INSTANTIATE_TEST_SUITE_P(BothKinds, WebPagesDb, ::testing::Values(DbKind::Local, DbKind::Server), KindName);
