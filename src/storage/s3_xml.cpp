/*
 * Turns the storage's XML answers into plain structs and strings with pugixml, and builds the XML
 * body that completes a multipart upload. Each reader parses into a document of its own through
 * `root`, then picks elements by local name with `child` and `textOfChild`. Nodes are only handles
 * into that document, so what a reader hands back is copied into strings before it returns.
 */
#include "storage/s3_xml.h"

#include <pugixml.hpp>

#include <cstring>

#include "util/text.h"

namespace vantorel {

namespace {

// Compares what follows the last colon, so "s3:Key" and "Key" both match "Key".
bool sameLocalName(const char* name, const char* wanted) {
  const char* colon = std::strrchr(name, ':');
  return std::strcmp(colon ? colon + 1 : name, wanted) == 0;
}

pugi::xml_node child(pugi::xml_node node, const char* name) {
  for (pugi::xml_node c : node.children())
    if (c.type() == pugi::node_element && sameLocalName(c.name(), name))
      return c;
  return {};
}

// A missing child is a null node, whose value is "", so absent and empty elements look the same
// here.
std::string textOfChild(pugi::xml_node node, const char* name) {
  return child(node, name).child_value();
}

// The document element of `xml`, or null when it is not XML.
pugi::xml_node root(pugi::xml_document& doc, const std::string& xml, std::string* problem = nullptr) {
  pugi::xml_parse_result result = doc.load_buffer(xml.data(), xml.size());
  if (!result) {
    if (problem)
      *problem = result.description();
    return {};
  }
  return doc.document_element();
}

ObjectEntry entryOf(pugi::xml_node contents) {
  ObjectEntry entry;
  entry.key = textOfChild(contents, "Key");
  const std::string modified = textOfChild(contents, "LastModified");
  const std::string size = textOfChild(contents, "Size");
  entry.etag = textOfChild(contents, "ETag");
  // The date is checked first, so an entry with both values bad reports only the date. The key is
  // already set, so the entry can still be told apart.
  if (!parseRFC3339(modified, entry.lastModified))
    entry.error = Err("object " + quote(entry.key) + " has a bad LastModified " + quote(modified));
  else if (!parseInt64(size, entry.size) || entry.size < 0)
    entry.error = Err("object " + quote(entry.key) + " has a bad Size " + quote(size));
  return entry;
}

}  // namespace

Err parseListing(const std::string& xml, ListingPage& page) {
  pugi::xml_document doc;
  std::string problem;
  pugi::xml_node result = root(doc, xml, &problem);
  if (!result)
    return Err("answer is not XML (" + problem + ")");
  if (!sameLocalName(result.name(), "ListBucketResult"))
    return Err("answer is not a listing but <" + std::string(result.name()) + ">");
  // Entries are added to those `page` already holds, while the two fields below are overwritten.
  for (pugi::xml_node c : result.children())
    if (c.type() == pugi::node_element && sameLocalName(c.name(), "Contents"))
      page.entries.push_back(entryOf(c));
  page.truncated = lower(trim(textOfChild(result, "IsTruncated"))) == "true";
  page.nextToken = textOfChild(result, "NextContinuationToken");
  return Err();
}

bool parseError(const std::string& xml, StorageError& out) {
  pugi::xml_document doc;
  pugi::xml_node error = root(doc, xml);
  // `out` is left untouched when this returns false.
  if (!error || !sameLocalName(error.name(), "Error"))
    return false;
  out.code = textOfChild(error, "Code");
  out.message = textOfChild(error, "Message");
  out.region = textOfChild(error, "Region");
  return true;
}

std::string parseUploadId(const std::string& xml) {
  pugi::xml_document doc;
  pugi::xml_node result = root(doc, xml);
  return result ? textOfChild(result, "UploadId") : "";
}

namespace {

// Collects what pugixml writes.
struct TextWriter : pugi::xml_writer {
  std::string text;
  // pugixml may hand over its output in several chunks, so each is appended.
  void write(const void* data, size_t size) override { text.append(static_cast<const char*>(data), size); }
};

}  // namespace

std::string completionBody(const std::vector<std::string>& etags) {
  pugi::xml_document doc;
  pugi::xml_node upload = doc.append_child("CompleteMultipartUpload");
  upload.append_attribute("xmlns") = "http://s3.amazonaws.com/doc/2006-03-01/";
  for (size_t i = 0; i < etags.size(); ++i) {
    pugi::xml_node part = upload.append_child("Part");
    // The number comes from the position: `etags[0]` is written as part 1.
    part.append_child("PartNumber").text().set(std::to_string(i + 1).c_str());
    part.append_child("ETag").text().set(etags[i].c_str());
  }
  TextWriter out;
  doc.save(out, "", pugi::format_raw | pugi::format_no_declaration);
  return out.text;
}

}  // namespace vantorel
