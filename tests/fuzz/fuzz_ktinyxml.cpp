// The path-addressed XML document (KTinyXml): a document from a file or from text, walked along an element
// path given in the input, read as numbers and as wide text, extended and printed.
// Input: the element path, a line feed, then the document.
#include <QByteArray>
#include <cstdio>
#include <string>

#include "framework/storage/KTinyXml.h"
#include "fuzz/FuzzTarget.h"

namespace {

// Reads everything the current element offers.
void readCurrent(KTinyXml& xml) {
  int number = 0;
  CStringT<char> narrow;
  CStringT<wchar_t> wide;
  for (const char* name : {"a", "ver", "id", ""}) {
    xml.Read(name, number);
    xml.Read(name, narrow);
    xml.Read(name, wide);
  }
  if (TiXmlElement* element = xml.GetElement()) {
    for (TiXmlAttribute* attr = element->FirstAttribute(); attr; attr = attr->Next()) xml.Read(attr->Name(), wide);
  }
  xml.ReadText(narrow);
  xml.ReadText(wide);
}

// Visits the elements below the current one, depth first, a bounded number of them.
void walkChildren(KTinyXml& xml, int& budget) {
  if (--budget < 0 || !xml.FirstChild(nullptr)) return;
  do {
    readCurrent(xml);
    walkChildren(xml, budget);
  } while (budget > 0 && xml.NextSibling(nullptr));
  xml.ParentElement();
}

}  // namespace

std::vector<QByteArray> vxfuzz::seeds() {
  return {
      QByteArray("packet/app\n<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\" ?>\n"
                 "<packet><app id=\"7\" ver=\"1.2.3\">text</app><app id=\"8\"/></packet>"),
      QByteArray("root\\item\\\n<root><item a=\"-12\"><![CDATA[raw <b>]]></item><item a=\"x\">\xE4\xB8\xAD</item></root>"),
      QByteArray("a/b/c\n<a><b><c a=\"2147483648\" ver=\"&#x1F600;\"/></b></a>"),
      QByteArray("\n<x/>"),
      QByteArray("/bad//path\n<x><y/></x>"),
  };
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QByteArray input = vxfuzz::bytes(data, size);
  const int cut = input.indexOf('\n');
  const std::string path = cut < 0 ? std::string() : input.left(cut).toStdString();
  const QByteArray text = cut < 0 ? input : input.mid(cut + 1);

  // The file holds the text up to its first zero byte, as the text form sees it.
  const QByteArray visible(text.constData());
  const std::wstring file = vxfuzz::writeScratchFile(QStringLiteral("doc.xml"), visible).toStdWString();
  KTinyXml fromFile;
  const int loaded = fromFile.LoadFile(file.c_str());
  KTinyXml xml;
  const int parsed = xml.Parse(visible.constData());
  // The file form refuses files over 2 MiB.
  if (visible.size() <= 0x200000 && loaded != parsed) {
    std::fprintf(stderr, "file: %d (%s), text: %d (%s)\n", loaded, fromFile.ErrorDesc(), parsed, xml.ErrorDesc());
    VX_FUZZ_CHECK(loaded == parsed);
  }
  if (loaded && parsed) VX_FUZZ_CHECK(std::string(fromFile.ToXml().GetString()) == std::string(xml.ToXml().GetString()));

  int budget = 200;
  if (xml.Open(path.c_str(), 0)) {
    readCurrent(xml);
    walkChildren(xml, budget);
  }
  xml.RootElement();
  walkChildren(xml, budget);

  if (xml.Open(path.c_str(), 1)) {
    xml.Write("fuzz", L"v\u00FC\u4E2D");
    xml.WriteText(L"t", 1);
    xml.AddChild("child", 0);
    xml.AddSibling(nullptr, 1);
    xml.DeleteCurrentElement();
  }
  KTinyXml copy(xml);
  copy.Parse(xml.ToXml().GetString());
  return 0;
}
