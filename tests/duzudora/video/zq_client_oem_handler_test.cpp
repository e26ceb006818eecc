/*
 * Checks how TZQClientOEMHandler loads, saves, decodes and edits its named texts, colours,
 * pictures and sounds. Input files are written by File into the folder of the fixture's Data
 * member, and the returned paths go to the Add and Change calls. A handler is filled by such calls
 * or by the data or file given to its constructor, and SaveToZQData turns its lists back into data
 * that another handler can load. Entries are reached by name and by index, so the edits are also
 * checked for keeping their place.
 */
#include "duzudora/video/zq_client_oem_handler.h"

#include <gtest/gtest.h>

#include "duzudora/core/zq_classes.h"
#include "duzudora/platform/vcl/scripted_responder.h"
#include "duzudora/video/zq_display_utils.h"
#include "tests/duzudora/video/directx_fixture.h"
#include "tests/duzudora/video/picture_files.h"

namespace duzudora::test {
namespace {

namespace fs = std::filesystem;

// A missing stream becomes an empty list, so a comparison with real bytes fails instead of
// crashing. Two missing streams would compare equal.
std::vector<uint8_t> Bytes(TZQByteStream* AStream) {
  return AStream ? AStream->Bytes() : std::vector<uint8_t>{};
}

class ClientOEMHandlerTest : public DirectXTest {
 protected:
  std::string File(const std::string& AName, const std::vector<uint8_t>& ABytes) {
    // The inputs lie in a folder of their own, apart from the files that the handler itself looks
    // for under Data.Folder, such as the company logo.
    const fs::path path = Data.Folder / "in" / AName;
    WriteBytes(path, ABytes);
    return path.string();
  }
  // GoogleTest creates a new fixture object for each test, so no two tests share this scope
  // object.
  ClientDataFolderScope Data;
};

TEST_F(ClientOEMHandlerTest, ZQDataAndEncryptedFileRoundTripEveryList) {
  // The second argument is the force flag for decoding, which PicturesDecodeByTheirExtension
  // covers. Without it a PNG keeps its stream but gets no bitmap.
  TZQClientOEMHandler handler(CreateZQData(), false);
  handler.AddText("Title", "Caméra");
  handler.AddText("Footer", "Bottom");
  handler.AddColor("Splitter", 0x00102030);
  handler.AddColor("Footer", 0x00405060);
  const auto png = EncodeSolidPicture(0xFF112233u, 5, 4);
  handler.AddPicture("Png", File("a.png", png));
  handler.AddPicture("Bmp", File("b.bmp", EncodeSolidPicture(0xFF445566u, 3, 2, "BMP")));
  // Only one of the two pictures gets the flag, so check can see that each flag comes back with
  // its own picture.
  handler.SetPictureResCheck("Bmp", true);
  handler.AddSound("Beep", File("beep.wav", {'R', 'I', 'F', 'F', 0, 1, 2}));
  handler.AddSound("Missing", (Data.Folder / "none.wav").string());
  EXPECT_EQ(handler.SoundCount(), 1) << "a missing sound file adds nothing";

  // The same checks run on the handler loaded from a stream and on the one loaded from a file. A
  // failed ASSERT in here leaves the lambda, not the test.
  const auto check = [&](TZQClientOEMHandler& h) {
    EXPECT_EQ(h.TextCount(), 2);
    EXPECT_EQ(h.GetText("Title"), "Caméra");
    EXPECT_EQ(h.GetText("Footer"), "Bottom");
    EXPECT_EQ(h.GetColor("Footer"), 0x00405060u);
    EXPECT_EQ(h.ColorCount(), 2);
    // The count has to hold before pictures are fetched by index below.
    ASSERT_EQ(h.PictureCount(), 2);
    EXPECT_EQ(h.GetPictureByIndex(0)->Name(), "Png");
    EXPECT_EQ(h.GetPictureByIndex(0)->Extension(), ".png");
    EXPECT_EQ(Bytes(h.GetImageStream("Png")), png);
    EXPECT_FALSE(h.GetPictureResCheck("Png"));
    EXPECT_TRUE(h.GetPictureResCheck("Bmp"));
    EXPECT_EQ(h.GetImageStreamSize("Bmp"), (TSize{3, 2}));
    ASSERT_NE(h.GetImage("Bmp"), nullptr);
    EXPECT_EQ(Bytes(h.GetSoundStream("Beep")), (std::vector<uint8_t>{'R', 'I', 'F', 'F', 0, 1, 2}));
    EXPECT_EQ(h.SoundCount(), 1);
  };
  IZQDataPtr saved = handler.SaveToZQData();
  TZQByteStream stream;
  saved->SaveToStream(stream);
  // The stream is rewound because loading has to begin at the first byte, not where saving
  // stopped.
  stream.SetPosition(0);
  TZQClientOEMHandler loaded(LoadZQDataFromStream(stream), false);
  check(loaded);

  const std::string file = (Data.Folder / "ClientData.zqe").string();
  // The constructor below gets a path but no key, so the file must be written with the key that
  // the handler itself reads with.
  saved->SaveToEncryptedFile(file, TestDataKey());
  TZQClientOEMHandler fromFile(file, false);
  check(fromFile);
  // No path is passed here, so the file saved above must carry the name and lie in the folder that
  // this handler looks for.
  EXPECT_EQ(GetClientOEMHandler()->GetText("Title"), "Caméra")
      << "the process-wide handler reads the data folder";

  // Without the file only the logo is there.
  TZQClientOEMHandler empty((Data.Folder / "absent.zqe").string(), false);
  EXPECT_EQ(empty.TextCount() + empty.ColorCount() + empty.PictureCount() + empty.SoundCount(), 0);
  ASSERT_NE(empty.Logo(), nullptr);
  EXPECT_EQ(empty.Logo()->Width(), 1280);
  EXPECT_EQ(empty.Logo()->Height(), 32);
  // A damaged file is no reason to fail: the handler starts empty.
  WriteBytes(file, {'E', 'Z', 'Q', 'D', 1, 2, 3});
  TZQClientOEMHandler damaged(file, false);
  EXPECT_EQ(damaged.TextCount(), 0);
}

TEST_F(ClientOEMHandlerTest, PicturesDecodeByTheirExtension) {
  // DDS pictures are turned into bitmaps through the main device, so it must be set before the
  // handlers are made.
  MainDirectX = &Make();
  const auto png = EncodeSolidPicture(0xFF0000FFu, 7, 3);
  // BMP and JPEG get a bitmap even without force. An icon file gives its icon either way, but a
  // bitmap only when forced; DDS needs force for the bitmap yet reports its size without it. PNG
  // yields neither, and its resolution stays 0 x 0. The extension is matched without regard to
  // case, as the .JPEG row shows.
  struct Case {
    const char* Extension;
    std::vector<uint8_t> Bytes;
    bool Force, Bitmap, Icon;
    TPoint Resolution;
  } cases[] = {
      {".bmp", EncodeSolidPicture(0xFF102030u, 6, 5, "BMP"), false, true, false, {6, 5}},
      {".ico", EncodeSolidPicture(0xFF102030u, 8, 8, "ICO"), false, false, true, {8, 8}},
      {".ico", EncodeSolidPicture(0xFF102030u, 8, 8, "ICO"), true, true, true, {8, 8}},
      {".jpg", EncodeSolidPicture(0xFF102030u, 9, 4, "JPEG"), false, true, false, {9, 4}},
      {".JPEG", EncodeSolidPicture(0xFF102030u, 9, 4, "JPEG"), false, true, false, {9, 4}},
      {".dds", SolidDds(0xFF405060u, 4, 2), false, false, false, {4, 2}},
      {".dds", SolidDds(0xFF405060u, 4, 2), true, true, false, {4, 2}},
      {".png", png, true, false, false, {0, 0}},
      // Not what the extension says: the stream stays, without a bitmap.
      {".bmp", png, false, false, false, {0, 0}},
      {".ico", png, true, false, false, {0, 0}},
      {".dds", {'D', 'D', 'S', ' ', 1, 2}, true, false, false, {0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.Extension) + (c.Force ? " forced" : ""));
    IZQDataPtr data = CreateZQData();
    // The picture goes straight into the data, so it reaches the handler through its constructor
    // and not through AddPicture.
    data->WriteZQData("Pictures")->AddZQData(PictureData("P", c.Extension, c.Bytes));
    TZQClientOEMHandler handler(data, c.Force);
    EXPECT_EQ(handler.GetImage("P") != nullptr, c.Bitmap);
    EXPECT_EQ(handler.GetIcon("P") != nullptr, c.Icon);
    EXPECT_EQ(handler.GetPictureByIndex(0)->Resolution(), c.Resolution);
    EXPECT_EQ(Bytes(handler.GetImageStream("P")), c.Bytes);
    // Decoding reads the stream, so it must be rewound afterwards for the next reader.
    EXPECT_EQ(handler.GetImageStream("P")->Position(), 0);
    if (c.Bitmap && handler.GetImage("P")) {
      EXPECT_EQ(handler.GetImage("P")->Width(), c.Resolution.X);
      // Access by index and by name must give the same object, not two decoded copies.
      EXPECT_EQ(handler.GetImageByIndex(0), handler.GetImage("P"));
    }
  }
  // A forced DDS picture without the main device simply has no bitmap.
  MainDirectX = nullptr;
  IZQDataPtr data = CreateZQData();
  data->WriteZQData("Pictures")->AddZQData(PictureData("P", ".dds", SolidDds(0xFF405060u, 4, 2)));
  TZQClientOEMHandler handler(data, true);
  EXPECT_EQ(handler.GetImage("P"), nullptr);
  // The encoded bytes remain available even though no bitmap could be made from them.
  EXPECT_NE(handler.GetImageStream("P"), nullptr);
}

TEST_F(ClientOEMHandlerTest, TheCompanyLogoFileReplacesTheStoredPicture) {
  IZQDataPtr data = CreateZQData();
  data->WriteZQData("Pictures")
      ->AddZQData(PictureData("companyLOGO", ".png", EncodeSolidPicture(0xFF000000u, 2, 2)));
  // ReadZQData finds the list that WriteZQData created above, so the second picture joins the
  // first in the same list.
  data->ReadZQData("Pictures")
      ->AddZQData(PictureData("Other", ".png", EncodeSolidPicture(0xFF000000u, 2, 2)));
  const auto jpeg = EncodeSolidPicture(0xFF808080u, 12, 6, "JPEG");
  // The file name and the stored picture name differ in case and must still match.
  WriteBytes(Data.Folder / "Display" / "CompanyLogo.jpg", jpeg);
  TZQClientOEMHandler handler(data, false);
  EXPECT_EQ(Bytes(handler.GetImageStream("companyLOGO")), jpeg);
  EXPECT_EQ(handler.GetPictureByIndex(0)->Extension(), ".jpg");
  // The size comes from the file, 12 x 6, and no longer from the stored 2 x 2 picture.
  EXPECT_EQ(handler.GetImageStreamSize("companyLOGO"), (TSize{12, 6}));
  EXPECT_EQ(handler.GetPictureByIndex(1)->Extension(), ".png") << "only the company logo";
}

TEST_F(ClientOEMHandlerTest, ChangePictureRefusesAnotherResolutionOnlyWhenBothAskForTheCheck) {
  const std::string small = File("small.bmp", EncodeSolidPicture(0xFF000000u, 4, 4, "BMP"));
  const std::string large = File("large.bmp", EncodeSolidPicture(0xFFFFFFFFu, 8, 6, "BMP"));
  const std::string same = File("same.bmp", EncodeSolidPicture(0xFFFFFFFFu, 4, 4, "BMP"));
  // Flag is stored with the picture, Check is passed to ChangePicture. Replacing 4 x 4 by 8 x 6 is
  // refused only in the first row, where both are set; in the last row both are set too, but the
  // sizes agree.
  struct Case {
    bool Flag, Check;
    std::string File;
    bool Replaced;
  } cases[] = {{true, true, large, false},
               {true, false, large, true},
               {false, true, large, true},
               {true, true, same, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.Flag) + std::to_string(c.Check) + c.File);
    TZQClientOEMHandler handler(CreateZQData(), false);
    handler.AddPicture("First", small);
    // The picture under test stands between two others, so a replacement that moved it to the end
    // would show up at index 1.
    handler.AddPicture("Logo", small);
    handler.AddPicture("Last", small);
    handler.SetPictureResCheck("Logo", c.Flag);
    TScriptedResponder responder;
    // The answer is scripted before the call, so that the refusal's message box is answered
    // without a user.
    responder.ThenMessage(mrOk);
    handler.ChangePicture("Logo", c.File, c.Check);
    EXPECT_EQ(handler.GetPictureByIndex(1)->Name(), "Logo");
    // First still holds the small file, so equal bytes mean that Logo was not replaced. The file
    // of equal size is white instead of black, which makes that replacement visible too.
    EXPECT_EQ(Bytes(handler.GetImageStream("Logo")) == Bytes(handler.GetImageStream("First")), !c.Replaced);
    EXPECT_EQ(handler.GetPictureResCheck("Logo"), c.Flag) << "the flag stays with the name";
    EXPECT_EQ(handler.PictureCount(), 3);
    if (c.Replaced) {
      EXPECT_TRUE(responder.Messages().empty());
    } else {
      // The text names the size that is required, the 4 x 4 of the stored picture, not that of the
      // refused file.
      EXPECT_EQ(responder.Messages(),
                std::vector<std::string>{"Replace denied! You must set the same resolution image. (4x4)"});
    }
  }
}

TEST_F(ClientOEMHandlerTest, ChangesKeepTheIndexAndClearColorsKeepsTheOldSplitter) {
  TZQClientOEMHandler handler(CreateZQData(), false);
  for (const char* n : {"A", "B", "C"}) {
    handler.AddText(n, n);
    handler.AddColor(n, 1);
    handler.AddPicture(n, File("p.bmp", EncodeSolidPicture(0xFF000000u, 2, 2, "BMP")));
    handler.AddSound(n, File("s.wav", {1}));
  }
  // The arguments are the old name, the new name and the new value. B stands in the middle, so its
  // place can be checked after the change.
  handler.ChangeText("B", "B2", "text");
  handler.ChangeColor("B", "B2", 7);
  handler.ChangeSoundName("B", "B2");
  handler.ChangeSound("B2", File("t.wav", {9, 9}));
  handler.ChangePictureName("B", "B2");
  handler.ChangeText("Absent", "X", "x");
  // Valid means that the name is still free: B2 is now taken, while B can be used again after the
  // renaming.
  EXPECT_FALSE(handler.TestTextNameValid("B2"));
  EXPECT_TRUE(handler.TestTextNameValid("B"));
  EXPECT_FALSE(handler.TestColorNameValid("B2"));
  EXPECT_TRUE(handler.TestSoundNameValid("X"));
  EXPECT_EQ(handler.GetText("B2"), "text");
  EXPECT_EQ(handler.GetColor("B2"), 7u);
  EXPECT_EQ(Bytes(handler.GetSoundStream("B2")), (std::vector<uint8_t>{9, 9}));
  EXPECT_EQ(handler.GetPictureByIndex(1)->Name(), "B2");
  EXPECT_FALSE(handler.TestPictureNameValid("B2"));
  IZQDataPtr saved = handler.SaveToZQData();
  EXPECT_EQ(saved->ReadZQData("Texts")->GetName(1), "B2");
  EXPECT_EQ(saved->ReadZQData("Colors")->GetName(1), "B2");
  // Texts and colours are saved with their name as the entry's name, whereas a sound is a nested
  // entry with a Name field.
  EXPECT_EQ(saved->ReadZQData("Sounds")->ReadZQData(1)->ReadString("Name", ""), "B2");

  // Three pictures have the indexes 0 to 2, so -1 and 3 are the nearest ones outside. Both calls
  // must change nothing.
  handler.RemovePictureByIndex(-1);
  handler.RemovePictureByIndex(3);
  EXPECT_EQ(handler.PictureCount(), 3);
  handler.RemovePictureByIndex(0);
  // The pictures behind a removed one move up, so B2 goes from index 1 to 0.
  EXPECT_EQ(handler.GetPictureByIndex(0)->Name(), "B2");

  ClearColor = 0x00ABCDEF;
  handler.AddColor("Splitter", 0x111111);
  handler.AddColor("Footer", 0x222222);
  handler.ClearColors();
  // The global goes back to 0 before the colours are read, so they must have been stored by
  // ClearColors and not looked up later. It also keeps the value from reaching other tests.
  ClearColor = 0;
  EXPECT_EQ(handler.GetColor("OldSplitter"), 0x111111u);
  EXPECT_EQ(handler.GetColor("Splitter"), 0x00ABCDEFu);
  EXPECT_EQ(handler.GetColor("Footer"), 0x00ABCDEFu);
  EXPECT_TRUE(handler.TestColorNameValid("MainLightColor")) << "absent names stay absent";

  TImage image;
  TJvFooter footer;
  // Width 5 occurs in no other picture here, so the image's width proves that CompanyHeader32 was
  // the one taken.
  handler.AddPicture("CompanyHeader32", File("h.bmp", EncodeSolidPicture(0xFF000000u, 5, 2, "BMP")));
  handler.SetBaseFooterAndLogo(&footer, &image);
  EXPECT_FALSE(footer.ParentBackground);
  EXPECT_EQ(image.Bitmap().Width(), 5);
}

}  // namespace
}  // namespace duzudora::test
