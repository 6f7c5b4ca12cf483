/*
 * Turns payloads into recorder frames of one recording on a DiskWriter. Begin opens the recording,
 * AddVideo and AddAudio each append one frame, and Finish closes it and fills its catalog entry,
 * in that order. The builder copies the settings but only refers to the writer, which must outlive
 * it. Both Add methods share Add, which stamps the local recorder time, builds the header for the
 * chosen family and hands header and payload to the writer.
 */
#include "RecordingBuilder.h"

#include "Options.h"

RecordingBuilder::RecordingBuilder(zaru::DiskWriter& writer, const RecordingSettings& settings)
    : m_writer(writer), m_settings(settings) {}

bool RecordingBuilder::Begin(std::string& error) {
    // Changes only the builder's own copy of the settings.
    m_settings.wanted.headerFamily = static_cast<uint8_t>(m_settings.family);
    return m_writer.BeginRecording(m_settings.wanted, error);
}

bool RecordingBuilder::AddVideo(const uint8_t* payload, uint32_t size, bool key, int64_t epochMs, std::string& error) {
    zaru::FrameHeaderFields fields;
    fields.video = true;
    fields.key = key;
    fields.payloadLength = size;
    fields.codec = m_settings.wanted.codec;
    fields.fps = m_settings.fps;
    fields.width = m_settings.width;
    fields.height = m_settings.height;
    return Add(fields, payload, epochMs, error);
}

bool RecordingBuilder::AddAudio(const uint8_t* payload, uint32_t size, int64_t epochMs, std::string& error) {
    zaru::FrameHeaderFields fields;
    fields.video = false;
    fields.payloadLength = size;
    return Add(fields, payload, epochMs, error);
}

bool RecordingBuilder::Add(const zaru::FrameHeaderFields& given, const uint8_t* payload, int64_t epochMs,
                           std::string& error) {
    zaru::FrameHeaderFields fields = given;
    // The header's time and ms always come from epochMs, whatever the given fields held.
    ToDvrTime(epochMs, fields.time, fields.ms);
    uint8_t header[20];
    uint32_t length = zaru::BuildFrameHeader(m_settings.family, fields, header);
    if (length == 0) {
        error = "short frame headers need a width and height divisible by 8, at most 2040";
        return false;
    }
    return m_writer.AddFrame(header, length, payload, fields.payloadLength, fields.time, fields.ms, error);
}

bool RecordingBuilder::Finish(zaru::CatalogEntry& entry, std::string& error) {
    return m_writer.FinishRecording(&entry, error);
}
